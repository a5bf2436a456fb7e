/*
 * Probes a file's content to choose one of three stream classes, hands the open file to the chosen
 * stream, then completes the metadata. The order matters: the embedded sound file is consulted
 * once the type is known, and the converter runs last so that it sees the bank found there.
 */
#include "framework/filestream/openstream.h"

#include "framework/filestream/rorofile.h"
#include "framework/filestream/veskfile.h"
#include "framework/filestream/vspfile.h"

namespace Kolm::FileStream {

int OpenInputStream(const wxString& path, std::unique_ptr<CVeskFileInputStreamBase>& out, CMetaData* meta,
                    IConvert* converter, bool lazyCheck)
{
    out.reset();
    enum { Plain, Container, Sound } kind = Plain;
    // The stream made for the kind takes over the probe's open file.
    CMetaData probed;
    // The probe fills a record of its own, so the caller's metadata is untouched when the probe
    // fails.
    CVeskFileInputStream probe(path, &probed);
    if (probe.GetResult() != StreamOk)
        return probe.GetResult();
    SROROHeader header;
    // StreamErrTooSmall can mean a file below MinFileSize or a version-1 header that does not fit;
    // the length test below tells the two apart.
    const int read = ReadHeader(probe, header);
    // An unknown header version or a version-1 header longer than the file
    // is still a container, so it is refused as one instead of passing as a
    // plain file.
    if (read == StreamOk || read == StreamErrVersion ||
        (read == StreamErrTooSmall && probe.OpenedLength() >= SROROHeader::MinFileSize))
        kind = Container;
    else if (IsSoundFile(probe))
        kind = Sound;

    if (kind == Container)
        out = std::make_unique<ROROFileInputStream>(path, meta, lazyCheck, &probe);
    else if (kind == Sound)
        out = std::make_unique<CVSPFileInputStream>(path, meta, lazyCheck, &probe);
    else
        out = std::make_unique<CVeskFileInputStream>(path, meta, &probe);
    if (out->GetResult() != StreamOk)
        return out->GetResult();

    // Without a record from the caller, scratch keeps its default type, so the embedded sound file
    // is not consulted.
    CMetaData scratch;
    CMetaData* m = meta ? meta : &scratch;
    int result = StreamOk;
    if (out->GetKind() == KindContainer && (m->GetType() == TypeSound || m->GetType() == TypePiano)) {
        int bank = 0;
        result = ReadVspBank(*out, &bank);
        if (result == StreamOk)
            m->SetBank(bank);
        if (m->GetVersion() == -1) {
            int version = 0;
            result = ReadVspVersion(*out, &version);
            if (result == StreamOk)
                m->SetVersion(version);
        }
    }

    IConvert& conv = converter ? *converter : IConvert::GetDefault();
    // Both start from the current values, so a converter that sets only one leaves the other as it
    // was.
    int newBank = m->GetBank();
    int newLocation = m->GetLocation();
    if (conv.Convert(m->GetType(), out->GetKind(), m->GetCategory(), m->GetBank(), m->GetLocation(), &newBank,
                     &newLocation) == 0) {
        m->SetBank(newBank);
        m->SetLocation(newLocation);
    }
    return result;
}

} // namespace Kolm::FileStream
