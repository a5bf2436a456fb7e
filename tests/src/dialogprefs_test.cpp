/*
 * Runs the preferences command with a real modal dialog, a recording link in place of the
 * instrument and scripted answers to questions, then checks what reached the link, the
 * configuration and the status text. Each modal test first registers a hook holding its user
 * actions, then calls RunPreferencesCommand, which returns once those actions have pressed a
 * button that ends the dialog. What the dialog showed is copied into locals during the actions and
 * compared afterwards. Log and hook are captured by pointer or reference, so they must outlive the
 * command.
 */
#include <gtest/gtest.h>

#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "src/dialog/dialogprefs.h"
#include "support/clickbutton.h"
#include "support/scriptedquestion.h"

using Kolm::FileManager::SCacheSettings;
using TestSupport::CScriptedQuestion;

namespace {

// Null stands both for a name the dialog lacks and for a control of another type. Label and
// MoveSlider check for it; a direct dereference would crash.
template <class T> T* Child(wxWindow* dialog, const char* name)
{
    return dynamic_cast<T*>(dialog->FindWindow(XRCID(name)));
}

// Plays the user in the preferences dialog: act runs inside its modal loop.
class CPrefsUser : public wxModalDialogHook
{
public:
    // The hook works from construction to destruction, so it has to be created before the command
    // runs and dropped before another user is set up for a later dialog.
    explicit CPrefsUser(std::function<void(CDialogPrefs*)> act) : m_act(std::move(act)) { Register(); }
    ~CPrefsUser() override { Unregister(); }
    int Enter(wxDialog* dialog) override
    {
        CDialogPrefs* prefs = dynamic_cast<CDialogPrefs*>(dialog);
        // Enter is called before the modal loop starts, so act is queued for the loop to run.
        // Called here directly, it would press buttons on a dialog not yet running. Dialogs of
        // another class get no action.
        if (prefs)
            dialog->CallAfter([this, prefs] { m_act(prefs); });
        // wxID_NONE lets the dialog be shown as usual; another value would become ShowModal's
        // result without showing it.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(CDialogPrefs*)> m_act;
};

void Press(wxWindow* dialog, const char* name)
{
    SCOPED_TRACE(name);
    OrvanneTest::ClickButton(dialog, XRCID(name));
}

void MoveSlider(wxWindow* dialog, int position)
{
    // SetValue moves the slider without sending an event, so the release event that a user's drag
    // would cause is made by hand. ProcessEvent handles it before returning, so labels can be read
    // straight after.
    wxSlider* slider = Child<wxSlider>(dialog, "ID_SLIDER_SIZE_MAX");
    ASSERT_NE(slider, nullptr);
    slider->SetValue(position);
    wxScrollEvent moved(wxEVT_SCROLL_THUMBRELEASE, slider->GetId(), position);
    moved.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(moved);
}

wxString Label(wxWindow* dialog, const char* name)
{
    wxStaticText* text = Child<wxStaticText>(dialog, name);
    return text ? text->GetLabel() : wxString("<missing>");
}

// The instrument link's side of the command.
struct SLinkLog
{
    // 300 MB is the space in use and 1024 MB the limit; in steps of 512 MB the limit puts the
    // slider at 1024 / 512 = 2.
    SCacheSettings given{"/home/u/.local/share/Orvanne/Cache", true, 300, 1024};
    bool accept = true;
    std::vector<SCacheSettings> applied;
    std::vector<wxString> status;

    SPreferencesLink Link(bool supported = true)
    {
        SPreferencesLink link;
        link.getSettings = [this](SCacheSettings& s) { s = given; };
        link.setSettings = [this](const SCacheSettings& s) {
            // Noted before the answer is given, so applied also holds settings that were refused.
            applied.push_back(s);
            return accept;
        };
        link.setStatusText = [this](const wxString& t) { status.push_back(t); };
        link.supported = supported;
        return link;
    }
};

class PrefsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = wxFileName::CreateTempFileName("orvanne-prefs");
        m_config.reset(new wxFileConfig("Orvanne", "", m_file, "", wxCONFIG_USE_LOCAL_FILE));
    }
    void TearDown() override
    {
        // wxFileConfig writes unsaved entries when destroyed, so it must go first or the removed
        // file would come back.
        m_config.reset();
        wxRemoveFile(m_file);
    }
    bool Has(const char* key) const { return m_config->HasEntry(key); }

    wxString m_file;
    std::unique_ptr<wxFileConfig> m_config;
};

} // namespace

TEST(DialogPrefs, SizesReadAsMegabytesOrGigabytes)
{
    // 999 and 1000 mark the change of unit, yet the divisor is 1024: 10240 / 1024 gives 10.0,
    // where 1000 would give 10.2. 1000 / 1024 = 0.98 is rounded to 1.0.
    struct SCase
    {
        uint64_t mb;
        const char* text;
    } cases[] = {{0, "0 MB"}, {999, "999 MB"}, {1000, "1.0 GB"}, {1536, "1.5 GB"}, {10240, "10.0 GB"}};
    for (const SCase& c : cases)
        EXPECT_EQ(CDialogPrefs::FormatCacheSize(c.mb), c.text) << c.mb;
}

TEST_F(PrefsTest, SliderStepsAreHalfGigabytesAndOKWritesTheThreeKeys)
{
    SLinkLog log;
    CScriptedQuestion question;
    wxString header, maxBefore, maxAfter, current;
    int sliderBefore = -1;
    CPrefsUser user([&](CDialogPrefs* d) {
        header = Label(d, "ID_TEXT_FILE_CACHE_HEADER");
        current = Label(d, "ID_TEXT_SIZE_CURRENT");
        maxBefore = Label(d, "ID_TEXT_SIZE_MAX");
        sliderBefore = Child<wxSlider>(d, "ID_SLIDER_SIZE_MAX")->GetValue();
        // Position 20 is 20 * 512 = 10240 MB, shown as 10.0 GB.
        MoveSlider(d, 20);
        maxAfter = Label(d, "ID_TEXT_SIZE_MAX");
        Press(d, "ID_BUTTON_OK");
    });
    RunPreferencesCommand(nullptr, log.Link(), question, m_config.get());
    EXPECT_EQ(header, "File Cache Preferences");
    EXPECT_EQ(current, "300 MB");
    EXPECT_EQ(maxBefore, "1.0 GB");
    EXPECT_EQ(sliderBefore, 2);
    EXPECT_EQ(maxAfter, "10.0 GB");
    ASSERT_EQ(log.applied.size(), 1u);
    EXPECT_EQ(log.applied[0].maxMB, 10240u);
    EXPECT_EQ(log.applied[0].folder, log.given.folder);
    EXPECT_EQ(m_config->ReadLong("FileCacheMaxSize", 0), 10240);
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(m_config->ReadLong("EnableFileCache", -1), 1);
    EXPECT_EQ(m_config->Read("FileCacheDir", ""), log.given.folder);
    EXPECT_EQ(
        log.status,
        (std::vector<wxString>{"Updating file cache preferences...", "File cache preferences updated successfully."}));
    EXPECT_TRUE(question.asked.empty());
}

TEST_F(PrefsTest, NothingChangedOrCancelledAppliesNothing)
{
    SLinkLog log;
    CScriptedQuestion question;
    for (const char* button : {"ID_BUTTON_OK", "ID_BUTTON_CANCEL"}) {
        // Made anew in each round, so the previous round's hook is gone and only one user acts on
        // a dialog.
        CPrefsUser user([&](CDialogPrefs* d) {
            // A change taken back is no change.
            MoveSlider(d, 5);
            MoveSlider(d, 2);
            Press(d, button);
        });
        RunPreferencesCommand(nullptr, log.Link(), question, m_config.get());
    }
    CPrefsUser user([&](CDialogPrefs* d) {
        MoveSlider(d, 7);
        Press(d, "ID_BUTTON_CANCEL");
    });
    RunPreferencesCommand(nullptr, log.Link(), question, m_config.get());
    EXPECT_TRUE(log.applied.empty());
    EXPECT_TRUE(log.status.empty());
    EXPECT_FALSE(Has("FileCacheMaxSize"));
}

TEST_F(PrefsTest, ARefusalKeepsTheConfigurationAndSaysSo)
{
    SLinkLog log;
    log.accept = false;
    CScriptedQuestion question({Kolm::FileManager::SQuestion::ButtonOK});
    question.folders.push_back("/media/disk/cache");
    wxString locationShown;
    CPrefsUser user([&](CDialogPrefs* d) {
        Press(d, "ID_BUTTON_LOCATION");
        locationShown = Label(d, "ID_TEXT_LOCATION");
        Press(d, "ID_BUTTON_OK");
    });
    RunPreferencesCommand(nullptr, log.Link(), question, m_config.get());
    EXPECT_EQ(locationShown, "/media/disk/cache");
    ASSERT_EQ(question.folderMessages.size(), 1u);
    EXPECT_EQ(question.folderMessages[0], "Please select a new folder for the file cache");
    ASSERT_EQ(log.applied.size(), 1u);
    EXPECT_EQ(log.applied[0].folder, "/media/disk/cache");
    // A limit that is no multiple of the slider step stays as it was.
    EXPECT_EQ(log.applied[0].maxMB, 1024u);
    EXPECT_EQ(log.status.back(), "File cache preferences update failed.");
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0].text, "Failed to update preferences. Please try again.");
    EXPECT_EQ(question.asked[0].caption, "Update Preferences Failed");
    // The link got the call but returned false, and the keys are written only after it accepts.
    EXPECT_FALSE(Has("FileCacheDir"));
    EXPECT_FALSE(Has("FileCacheMaxSize"));
}

TEST_F(PrefsTest, DefaultIsTheFileCachesOwnFolder)
{
    SLinkLog log;
    // A folder other than the default makes the button a real change; without a change OK would
    // apply nothing.
    log.given.folder = "/elsewhere";
    CScriptedQuestion question;
    CPrefsUser user([&](CDialogPrefs* d) {
        Press(d, "ID_BUTTON_DEFAULT");
        Press(d, "ID_BUTTON_OK");
    });
    RunPreferencesCommand(nullptr, log.Link(), question, m_config.get());
    ASSERT_EQ(log.applied.size(), 1u);
    EXPECT_EQ(log.applied[0].folder, CDialogPrefs::GetDefaultCacheFolder());
    EXPECT_TRUE(CDialogPrefs::GetDefaultCacheFolder().EndsWith("/Cache"));
}

TEST_F(PrefsTest, WithoutCacheSupportOnlyCancelIsLeft)
{
    SLinkLog log;
    CScriptedQuestion question;
    wxString notSupported;
    // Each flag starts at the opposite of what is expected, so the test fails if the actions never
    // run.
    bool notSupportedShown = false, checked = true, okEnabled = true, changeEnabled = true, defaultEnabled = true,
         sliderEnabled = true, checkEnabled = true, cancelEnabled = false;
    CPrefsUser user([&](CDialogPrefs* d) {
        notSupported = Label(d, "ID_TEXT_NOT_SUPPORTED");
        notSupportedShown = Child<wxStaticText>(d, "ID_TEXT_NOT_SUPPORTED")->IsShown();
        checked = Child<wxCheckBox>(d, "ID_CHECKBOX_CACHE_ENABLE")->GetValue();
        checkEnabled = Child<wxCheckBox>(d, "ID_CHECKBOX_CACHE_ENABLE")->IsEnabled();
        okEnabled = Child<wxButton>(d, "ID_BUTTON_OK")->IsEnabled();
        changeEnabled = Child<wxButton>(d, "ID_BUTTON_LOCATION")->IsEnabled();
        defaultEnabled = Child<wxButton>(d, "ID_BUTTON_DEFAULT")->IsEnabled();
        sliderEnabled = Child<wxSlider>(d, "ID_SLIDER_SIZE_MAX")->IsEnabled();
        cancelEnabled = Child<wxButton>(d, "ID_BUTTON_CANCEL")->IsEnabled();
        Press(d, "ID_BUTTON_CANCEL");
    });
    RunPreferencesCommand(nullptr, log.Link(false), question, m_config.get());
    EXPECT_TRUE(notSupportedShown);
    EXPECT_EQ(notSupported, "The connected product does not support the File Cache feature");
    // The link reports the cache as enabled, yet the box is shown unticked when the product lacks
    // support.
    EXPECT_FALSE(checked);
    EXPECT_FALSE(checkEnabled);
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(changeEnabled);
    EXPECT_FALSE(defaultEnabled);
    EXPECT_FALSE(sliderEnabled);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(log.applied.empty());
}
