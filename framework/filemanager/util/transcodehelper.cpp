#include "framework/filemanager/util/transcodehelper.h"

#include <vector>

#include "framework/filemodel/apptexts.h"
#include "framework/filemanager/util/question.h"
#include "framework/product/currentproduct.h"
#include "framework/product/acceptedfiles.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/transcode/transcodemulti.h"

namespace Kolm::FileManager::Util {

namespace {

const Codec::SampleFormat kType4(4, 0, 2, 5);
const Codec::SampleFormat kType3(3, 0, 2, 12);

// The converting applications the sample files' header tells apart. This
// program is the only one of them that runs this code.
const struct
{
    const wxChar* name;
    int code;
} kApplications[] = {
    {wxT("Orvanne"), 3},
};
constexpr int kOtherApplication = 4;

bool HasSpecFor(const Product::CFileSpecList& specs, const wxString& extension)
{
    for (const Product::CFileSpec* spec : specs) {
        if (spec->GetExtension() == extension)
            return true;
    }
    return false;
}

} // namespace

CTranscodeHelper::CTranscodeHelper(ITranscodeHelper* owner, IQuestion& question)
    : m_owner(owner), m_question(question), m_appName(AppDisplayName())
{}

CTranscodeHelper::~CTranscodeHelper() = default;

void CTranscodeHelper::SetApplication(const wxString& name, int32_t buildNumber)
{
    m_appName = name;
    m_buildNumber = buildNumber;
}

int CTranscodeHelper::ConvertIfNeeded(const CLocalFileCollection& files)
{
    // The lists of a conversion that may still run stay as they are until the
    // user has agreed to replace it.
    CLocalFileCollection toConvert;
    CLocalFileCollection passOn;
    wxString extension;
    Product::CProductBase* product = Product::GetCurrentProduct();
    for (auto it = files.Begin(); it != files.End(); ++it) {
        const CLocalFilePtr file = *it;
        if (product != nullptr && product->IsDependencyFileSupported(file)) {
            toConvert.Add(file);
            extension = file->GetExt();
        } else {
            passOn.Add(file);
        }
    }
    const size_t n = toConvert.GetCount();
    if (n == 0)
        return NothingToConvert;

    wxString what;
    if (n == 1)
        what = wxString::Format(wxT("Do you want to convert \"%s\""), toConvert.GetAt(0)->GetName());
    else if (n == files.GetCount())
        what = wxString::Format(wxT("Do you want to convert these %d samples"), static_cast<int>(n));
    else
        what = wxString::Format(wxT("Do you want to convert %d of the samples"), static_cast<int>(n));

    SQuestion question;
    question.text = product->GetName() + wxT(" does not support samples in .") + extension + wxT(" format.\n\n") +
        what + wxT(" to the supported format before download?");
    question.caption = wxT("Sample Conversion Required");
    question.buttons = SQuestion::ButtonYes | SQuestion::ButtonNo;
    question.icon = SQuestion::IconNone;
    const std::weak_ptr<bool> alive = m_alive;
    const int answer = m_question.Ask(question);
    // The box runs an event loop of its own, in which the owner may have gone.
    if (alive.expired() || answer != SQuestion::ButtonYes)
        return Declined;

    m_toConvert = toConvert;
    m_passOn = passOn;
    return StartConversion() ? ConversionRunning : CouldNotStart;
}

bool CTranscodeHelper::StartConversion()
{
    std::vector<wxString> paths;
    for (auto it = m_toConvert.Begin(); it != m_toConvert.End(); ++it)
        paths.push_back((*it)->GetFullPath());

    Transcode::SConversionSettings settings;
    settings.target = TargetFormat(Product::GetCurrentProduct());
    settings.appCode = ApplicationCode(m_appName);
    settings.buildNumber = m_buildNumber;

    const std::weak_ptr<bool> alive = m_alive;
    m_owner->ShowStatus(paths.size() == 1 ? wxT("Converting sample...") : wxT("Converting samples..."));
    if (alive.expired())
        return false;

    // The codec keeps process-wide state: the old conversion goes before the
    // new one starts.
    m_transcoder.reset();
    m_transcoder = std::make_unique<Transcode::CTranscodeMulti>(this, settings, paths, 0);
    m_transcoder->SetMaxThreads(m_maxThreads);
    const int result = m_transcoder->Start();
    if (result == 0)
        return true;
    m_resultText = m_transcoder->GetResultText(result);
    // A failed start may still report later; that report has no one to go to.
    m_transcoder.reset();
    m_owner->ShowStatus(m_resultText);
    return false;
}

Codec::SampleFormat CTranscodeHelper::TargetFormat(const Product::CProductBase* product)
{
    if (product == nullptr)
        return kType4;
    const Product::SPartition* sampLib = product->GetPartitionByName(wxT("Samp Lib"));
    if (HasSpecFor(sampLib->fileSpecs, wxT("vsmp4")))
        return kType4;
    if (HasSpecFor(sampLib->fileSpecs, wxT("vsmp3")))
        return kType3;
    return kType4;
}

int CTranscodeHelper::ApplicationCode(const wxString& name)
{
    for (const auto& app : kApplications) {
        if (name == app.name)
            return app.code;
    }
    return kOtherApplication;
}

void CTranscodeHelper::OnDone(int result, const Codec::Util::SEncodeStatistics&)
{
    // The transcoder's report is its last step, so it may go here; what the
    // owner gets is a copy, so the owner may delete this helper in turn.
    CLocalFileCollection files = m_passOn;
    const std::vector<wxString> converted = m_transcoder->GetDestinationPaths();
    m_resultText = m_transcoder->GetResultText(result);
    m_transcoder.reset();
    m_toConvert.Clear();
    m_passOn.Clear();

    const std::weak_ptr<bool> alive = m_alive;
    if (result == 0) {
        m_owner->ShowStatus(wxT("Conversion finished"));
        for (const wxString& path : converted)
            files.Add(CLocalFile::Create(path));
    } else {
        m_owner->ShowStatus(wxT("Conversion failed"));
    }
    if (!alive.expired())
        m_owner->OnConversionDone(result == 0 ? 0 : CouldNotStart, files);
}

void CTranscodeHelper::OnProgress(int percent)
{
    m_owner->OnConversionProgress(percent);
}

void CTranscodeHelper::OnStatusText(int, const wxString& text)
{
    m_owner->ShowStatus(text);
}

} // namespace Kolm::FileManager::Util
