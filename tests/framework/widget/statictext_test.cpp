/*
 * Checks a static text control made in both ways, by its constructor and from an XRC layout, and a
 * free function that switches a window's font between bold and normal. Each test makes its
 * controls as children of a frame of its own; the frame owns them, so destroying it at the end
 * also ends everything made below it.
 */
#include <gtest/gtest.h>

#include <memory>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "framework/widget/statictext.h"
#include "support/guiapp.h"

using Kolm::Widget::CStaticText;

TEST(StaticText, MadeByCodeAndByTheLayout)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("text"));
    CStaticText* byCode = new CStaticText(frame, wxID_ANY, wxT("Location"));
    EXPECT_EQ(byCode->GetLabel(), wxString("Location"));
    EXPECT_EQ(byCode->GetName(), wxString("staticText"));
    EXPECT_EQ(byCode->GetClassInfo()->GetClassName(), wxString("CStaticText"));

    // A layout names the class by its subclass attribute.
    const char* xrc = "<?xml version=\"1.0\"?>\n"
                      "<resource xmlns=\"http://www.wxwidgets.org/wxxrc\" version=\"2.5.3.0\">\n"
                      "  <object class=\"wxPanel\" name=\"ID_PANEL\">\n"
                      "    <object class=\"wxStaticText\" name=\"ID_TITLE\" subclass=\"CStaticText\">\n"
                      "      <label>Cache</label>\n"
                      "    </object>\n"
                      "  </object>\n"
                      "</resource>\n";
    // The handlers must be registered before LoadPanel, which finds nothing to build a wxPanel or
    // wxStaticText with otherwise. The document is allocated with new because LoadDocument takes
    // ownership of it.
    wxXmlResource resources;
    resources.InitAllHandlers();
    wxStringInputStream in(wxString::FromUTF8(xrc));
    auto* doc = new wxXmlDocument(in);
    ASSERT_TRUE(doc->IsOk());
    resources.LoadDocument(doc, wxT("statictext_test"));
    wxPanel* panel = resources.LoadPanel(frame, wxT("ID_PANEL"));
    ASSERT_NE(panel, nullptr);
    wxWindow* title = panel->FindWindow(XRCID("ID_TITLE"));
    ASSERT_NE(title, nullptr);
    // The cast tells the subclass from a plain wxStaticText, which would carry the same label and
    // pass the label check below.
    CStaticText* loaded = dynamic_cast<CStaticText*>(title);
    ASSERT_NE(loaded, nullptr) << "came out as " << title->GetClassInfo()->GetClassName();
    EXPECT_EQ(loaded->GetLabel(), wxString("Cache"));
    frame->Destroy();
}

TEST(StaticText, SetBoldSwitchesTheWeight)
{
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("bold"));
    CStaticText* text = new CStaticText(frame, wxID_ANY, wxT("Title"));
    // A copy taken before the change, so that face and size can be shown to survive it.
    const wxFont before = text->GetFont();
    Kolm::Widget::SetBold(text, true);
    // 700 is the numeric weight of wxFONTWEIGHT_BOLD, 400 that of wxFONTWEIGHT_NORMAL.
    EXPECT_EQ(text->GetFont().GetNumericWeight(), 700);
    EXPECT_EQ(text->GetFont().GetFaceName(), before.GetFaceName());
    EXPECT_EQ(text->GetFont().GetPointSize(), before.GetPointSize());
    Kolm::Widget::SetBold(text, false);
    EXPECT_EQ(text->GetFont().GetNumericWeight(), 400);
    // Any window, not only our text.
    Kolm::Widget::SetBold(frame, true);
    EXPECT_EQ(frame->GetFont().GetNumericWeight(), 700);
    frame->Destroy();
}
