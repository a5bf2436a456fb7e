// A small file-transfer client that the fault matrix test runs as a child
// process, so that it can be killed in the middle of an operation: it opens
// the simulator's device, prepares and starts the operation, writes "mid"
// to its standard output once the operation is under way and then waits to
// be killed. Usage: ft_matrix_client DEVICE-PATH OPERATION

#include <unistd.h>

#include <string>

#include <wx/evtloop.h>
#include <wx/init.h>

#include "ftsession.h"
#include "support/wait.h"

using namespace ProtocolTest;

namespace {

void Say(const std::string& line)
{
    const std::string text = line + "\n";
    (void)!write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void Hold()
{
    Say("mid");
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv)
{
    EFtOperation op;
    if (argc != 3 || !ParseOperation(argv[2], op)) {
        Say("usage: ft_matrix_client DEVICE-PATH OPERATION");
        return 2;
    }
    wxInitializer init;
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    int status = 1;
    {
        CFtSession session(argv[1]);
        if (!session.IsOk() || !session.Prepare(op)) {
            Say("error " + session.Error());
        } else {
            // Under way: a few listing replies in, a third of a transfer
            // done, the erase begun, the delete request sent.
            session.Log().answer = [op](double percent, double) {
                if (op == EFtOperation::Clean ? percent > 0 : percent >= 30)
                    Hold();
                return 0;
            };
            if (op == EFtOperation::Listing) {
                const uint64_t framesBefore = session.Link().framesReceived;
                session.Link().onFrame = [&, framesBefore] {
                    if (session.Link().framesReceived >= framesBefore + 3)
                        Hold();
                };
            }
            if (session.Start() != 0) {
                Say("error refused");
            } else {
                if (op == EFtOperation::Delete)
                    Hold();
                session.PumpUntil([&] { return session.Ended(); }, OrvanneTest::kWaitMs);
                Say("ended " + session.Log().Last());
                status = 0;
            }
        }
    }
    wxEventLoopBase::SetActive(nullptr);
    return status;
}
