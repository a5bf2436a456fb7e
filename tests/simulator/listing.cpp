/*
 * Walks an instrument's contents with request and reply calls over one client. ListAll fetches the
 * partition list, then each partition's banks, state and files, and appends a summary once that
 * partition has been ended. Begin and State are its steps for a single partition, and tests also
 * call them on their own. File requests carry a bank and location but no partition number, so they
 * depend on the partition begun last. The first failed step stops the whole walk.
 */
#include "listing.h"

namespace SimTest {

bool Begin(CClient& c, int partition)
{
    FT::CReqBegin b(c.ft);
    b.m_partition = partition;
    auto r = c.Call<FT::CAckBegin>(b);
    // The echoed partition number must match too, so a reply about another partition counts as a
    // refusal.
    return r && r->m_status == 0 && r->m_partition == partition;
}

bool State(CClient& c, int partition, uint32_t state[5])
{
    FT::CQryPartState q(c.ft);
    q.m_partition = partition;
    auto r = c.Call<FT::CRpyPartState>(q);
    // On failure the caller's array is left as it was.
    if (!r || r->m_status)
        return false;
    std::copy(r->m_state, r->m_state + 5, state);
    return true;
}

bool ListAll(CClient& c, std::vector<SPartitionSummary>& out, std::string& error)
{
    out.clear();
    FT::CQryPartList q(c.ft);
    auto list = c.Call<FT::CRpyPartList>(q);
    if (!list || list->m_status)
        return error = "partition list", false;
    for (uint32_t p = 0; p < list->m_count; ++p) {
        SPartitionSummary s;
        s.name = list->m_entries[p].name;
        s.unitSize = list->m_entries[p].words[0];
        s.overhead = list->m_entries[p].words[1];
        s.clean = list->m_entries[p].clean;
        s.dependency = list->m_entries[p].dependency;
        FT::CQryBankList bq(c.ft);
        bq.m_partition = int32_t(p);
        auto banks = c.Call<FT::CRpyBankList>(bq);
        if (!banks || banks->m_status || banks->m_partition != int32_t(p))
            return error = "bank list of " + s.name, false;
        for (uint32_t b = 0; b < banks->m_count; ++b)
            s.banks.push_back(banks->m_entries[b].name);
        if (!Begin(c, int(p)) || !State(c, int(p), s.state))
            return error = "begin or state of " + s.name, false;
        for (int32_t bank = 0; bank < int32_t(s.banks.size()); ++bank) {
            // Location -1 lies before the first slot, so a file at location 0 still counts as a
            // step forward.
            FT::SKey key{bank, -1};
            for (;;) {
                FT::CQryFileIterate it(c.ft);
                it.m_key = key;
                auto next = c.Call<FT::CRpyFileIterate>(it);
                if (!next)
                    return error = "iteration of " + s.name, false;
                // Status 1 ends the bank; other nonzero values are errors.
                if (next->m_status == 1)
                    break;
                // Keys must rise within the bank: after location 5, a reply of 5 or 3 is an error.
                // A repeated key would otherwise loop forever.
                if (next->m_status || next->m_key.bank != bank || next->m_key.location <= key.location)
                    return error = "iteration of " + s.name + " went wrong", false;
                key = next->m_key;
                FT::CQryFileInfo fi(c.ft);
                fi.m_key = key;
                auto info = c.Call<FT::CRpyFileInfo>(fi);
                if (!info || info->m_status)
                    return error = "file information in " + s.name, false;
                SFileSummary f;
                f.name = info->m_name;
                f.size = info->m_size;
                f.type = info->m_type;
                f.version = info->m_version;
                f.crc = info->m_crc;
                f.category = info->m_category;
                // Without dependency support the count stays 0 and no request is sent.
                if (s.dependency) {
                    FT::CQryFileGetDependency dq(c.ft);
                    dq.m_key = key;
                    auto deps = c.Call<FT::CRpyFileGetDependency>(dq);
                    if (!deps || deps->m_status)
                        return error = "dependencies in " + s.name, false;
                    f.depCount = deps->m_depCount;
                }
                s.files[{key.bank, key.location}] = f;
            }
        }
        FT::CReqEnd e(c.ft);
        auto ended = c.Call<FT::CAckEnd>(e);
        if (!ended || ended->m_status)
            return error = "end of " + s.name, false;
        out.push_back(s);
    }
    return true;
}

} // namespace SimTest
