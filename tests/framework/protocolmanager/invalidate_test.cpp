/*
 * Drives CInvalidate, which gathers change notices into a list of keys, runs a one-shot timer and
 * offers the list to its owner, and checks the queue that BuildQueue makes from such keys. COwner
 * records the offers and either refuses them or accepts them by calling Reset on the object that
 * made them. Some tests call Flush directly, while others run the event loop until the timer makes
 * the offers itself. Describe turns a key list into text, so one comparison covers both content
 * and order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/protocolmanager/ftentries.h"
#include "framework/protocolmanager/invalidate.h"
#include "support/consoleloop.h"

namespace PM = Kolm::ProtocolManager;
using Kolm::FileManager::SFileId;

namespace {

// The protocol manager's side: takes the keys (and empties the list, as the
// manager does) unless it is told to be busy.
class COwner : public PM::IInvalidate
{
public:
    bool Invalidate(const PM::InvalidateKeyList& keys) override
    {
        // Copied before the Reset below: keys is a reference and may be to the very list that
        // Reset empties. Refused offers are recorded too.
        offered.push_back(keys);
        if (busy > 0) {
            --busy;
            return false;
        }
        if (invalidate)
            invalidate->Reset();
        return true;
    }

    // Offers still to be refused; with 2, the answers are false, false, true.
    int busy = 0;
    // Not owned. It is set after construction because CInvalidate needs its owner first; while
    // null, an accepted offer clears nothing.
    PM::CInvalidate* invalidate = nullptr;
    std::vector<PM::InvalidateKeyList> offered;
};

// Keeps the list's order: a partition key gives "P2", a file key partition:bank:location such as
// "1:0:4", and an empty list an empty string.
std::string Describe(const PM::InvalidateKeyList& keys)
{
    std::string out;
    for (const PM::SInvalidateKey& key : keys) {
        if (!out.empty())
            out += " ";
        if (key.wholePartition)
            out += "P" + std::to_string(key.id.partition);
        else
            out += std::to_string(key.id.partition) + ":" + std::to_string(key.id.bank) + ":" +
                std::to_string(key.id.location);
    }
    return out;
}

} // namespace

TEST(Invalidate, KeysCoverEachOtherAndAPartitionReplacesItsFiles)
{
    struct SCase
    {
        const char* name;
        std::function<void(PM::CInvalidate&)> notices;
        const char* keys;
    };
    const SCase cases[] = {
        {"same file twice",
         [](PM::CInvalidate& inv) {
             inv.InvalidateFile(SFileId(1, 0, 4));
             inv.InvalidateFile(SFileId(1, 0, 4));
         },
         "1:0:4"},
        {"file after its partition",
         [](PM::CInvalidate& inv) {
             inv.InvalidatePartition(2);
             // Already covered by the key for partition 2, whatever the bank, so no key is added.
             inv.InvalidateFile(SFileId(2, 1, 1));
         },
         "P2"},
        {"partition after files",
         [](PM::CInvalidate& inv) {
             inv.InvalidateFile(SFileId(2, 0, 1));
             inv.InvalidateFile(SFileId(3, 0, 1));
             inv.InvalidateFile(SFileId(2, 0, 2));
             // Drops both files of partition 2, keeps the one of partition 3 and goes to the end
             // of the list.
             inv.InvalidatePartition(2);
         },
         "3:0:1 P2"},
        {"partition twice (a bank notice too)",
         [](PM::CInvalidate& inv) {
             inv.InvalidatePartition(4);
             inv.InvalidatePartition(4);
         },
         "P4"},
        {"same location in other banks and partitions",
         [](PM::CInvalidate& inv) {
             inv.InvalidateFile(SFileId(1, 0, 4));
             inv.InvalidateFile(SFileId(1, 1, 4));
             inv.InvalidateFile(SFileId(0, 0, 4));
         },
         "1:0:4 1:1:4 0:0:4"},
    };
    for (const SCase& c : cases) {
        // Declared before the CInvalidate that points to it, so it is destroyed after it.
        COwner owner;
        PM::CInvalidate invalidate(&owner);
        c.notices(invalidate);
        // The event loop has not run since the notices, so the timer cannot have fired and the
        // keys are still there.
        EXPECT_EQ(c.keys, Describe(invalidate.GetKeys())) << c.name;
        EXPECT_TRUE(invalidate.IsRunning()) << c.name;
        EXPECT_EQ(PM::CInvalidate::kCollectMs, invalidate.GetInterval()) << c.name;
        EXPECT_TRUE(invalidate.IsOneShot()) << c.name;
    }
}

TEST(Invalidate, FlushOffersTheKeysAndRetriesLaterWhenRefused)
{
    COwner owner;
    PM::CInvalidate invalidate(&owner);
    owner.invalidate = &invalidate;
    EXPECT_FALSE(invalidate.Flush());
    EXPECT_TRUE(owner.offered.empty());

    invalidate.InvalidateFile(SFileId(1, 0, 2));
    // One refusal: Flush returns false, keeps the key and leaves the timer running with the retry
    // interval instead of the collecting one.
    owner.busy = 1;
    EXPECT_FALSE(invalidate.Flush());
    EXPECT_EQ("1:0:2", Describe(invalidate.GetKeys()));
    EXPECT_TRUE(invalidate.IsRunning());
    EXPECT_EQ(PM::CInvalidate::kRetryMs, invalidate.GetInterval());

    // Called directly rather than waiting for the retry. The owner's Reset empties the list and
    // stops the timer.
    EXPECT_TRUE(invalidate.Flush());
    EXPECT_TRUE(invalidate.GetKeys().empty());
    EXPECT_FALSE(invalidate.IsRunning());
    ASSERT_EQ(2u, owner.offered.size());
    EXPECT_EQ("1:0:2", Describe(owner.offered[1]));
}

TEST(Invalidate, ResetForgetsEverything)
{
    COwner owner;
    PM::CInvalidate invalidate(&owner);
    invalidate.InvalidatePartition(3);
    invalidate.Reset();
    EXPECT_TRUE(invalidate.GetKeys().empty());
    EXPECT_FALSE(invalidate.IsRunning());
    EXPECT_FALSE(invalidate.Flush());
    EXPECT_TRUE(owner.offered.empty());
}

// A burst of notices becomes one offer once the timer runs out. (Each notice
// restarts the timer, as the first test shows; a pause between these two
// would make the test depend on how busy the machine is.)
TEST(Invalidate, ABurstBecomesOneOffer)
{
    COwner owner;
    PM::CInvalidate invalidate(&owner);
    owner.invalidate = &invalidate;
    invalidate.InvalidateFile(SFileId(1, 0, 2));
    invalidate.InvalidateFile(SFileId(1, 0, 3));
    // The timer can fire only while this runs the loop, so both notices are in the list by then.
    ASSERT_TRUE(OrvanneTest::PumpUntil([&] { return !owner.offered.empty(); }, OrvanneTest::kWaitMs));
    ASSERT_EQ(1u, owner.offered.size());
    EXPECT_EQ("1:0:2 1:0:3", Describe(owner.offered[0]));
    EXPECT_FALSE(invalidate.IsRunning());
}

// While the manager is busy the keys are offered again until it takes them.
TEST(Invalidate, ARefusedOfferIsRepeatedUntilTaken)
{
    COwner owner;
    PM::CInvalidate invalidate(&owner);
    owner.invalidate = &invalidate;
    owner.busy = 2;
    invalidate.InvalidatePartition(5);
    // Two refusals and the acceptance make three offers; the third call has already reset the list
    // when the condition sees it.
    ASSERT_TRUE(OrvanneTest::PumpUntil([&] { return owner.offered.size() == 3; }, OrvanneTest::kWaitMs));
    EXPECT_TRUE(invalidate.GetKeys().empty());
    EXPECT_FALSE(invalidate.IsRunning());
    for (const PM::InvalidateKeyList& keys : owner.offered)
        EXPECT_EQ("P5", Describe(keys));
}

TEST(Invalidate, TheRereadBatchKeepsTheKeyOrder)
{
    struct SCase
    {
        PM::InvalidateKeyList keys;
        std::vector<std::string> queue;
    };
    const SFileId a(1, 0, 4);
    const SFileId b(3, 2, 7);
    const SFileId c(1, 0, 5);
    // Neighbouring file keys share one entry, even across partitions, and a partition key ends the
    // run: a, partition 2, b gives three entries, while a, c, b gives one.
    const SCase cases[] = {
        {{{0, a}, {1, SFileId(2, -1, -1)}, {0, b}}, {"files 1:0:4", "partition 2", "files 3:2:7"}},
        {{{0, a}, {0, c}, {0, b}}, {"files 1:0:4 1:0:5 3:2:7"}},
        {{{1, SFileId(2, -1, -1)}, {1, SFileId(0, -1, -1)}}, {"partition 2", "partition 0"}},
        {{}, {}},
    };
    for (const SCase& test : cases) {
        PM::OwningQueue queue = PM::CInvalidate::BuildQueue(nullptr, test.keys);
        std::vector<std::string> got;
        for (size_t i = 0; i < queue.GetCount(); ++i) {
            if (auto* files = dynamic_cast<PM::CFTReqInvalidateFile*>(queue.At(i))) {
                std::string line = "files";
                for (const SFileId& id : files->GetIds())
                    line += " " + std::to_string(id.partition) + ":" + std::to_string(id.bank) + ":" +
                        std::to_string(id.location);
                // An entry reports the partition of its first file: 1 for a, c, b, although b is
                // in partition 3.
                EXPECT_EQ(files->GetIds().front().partition, files->GetPartition());
                got.push_back(line);
            } else if (auto* part = dynamic_cast<PM::CFTReqInvalidate*>(queue.At(i))) {
                got.push_back("partition " + std::to_string(part->GetPartition()));
            } else {
                // Matches no expected text, so an entry of another type fails the comparison.
                got.push_back("other");
            }
        }
        EXPECT_EQ(test.queue, got);
    }
}
