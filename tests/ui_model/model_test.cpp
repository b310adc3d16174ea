// The page rules without a display: each page model driven by commands as
// the sheet host sends them, checked through its state and the record.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "common/devmode/devmode.h"
#include "common/devmode/u16.h"
#include "common/wmlist/wmlist.h"
#include "ui/model/pages.h"

namespace {

using ps::ControlEvent;

// The host's services, scripted: dialogs answer from a queue, each run
// applying an edit to the dialog page first.
struct FakeServices : ps::SheetServices {
    // Each queued function plays one dialog run against the dialog page. Its return value is the
    // dialog's result.
    std::deque<std::function<bool(ps::Page&)>> dialogs;
    std::vector<std::u16string> messages;
    std::string chosenFile;
    int changes = 0;
    bool RunDialog(ps::Page& dialog) override {
        // The dialog is initialised before the queue is checked, so a run with nothing queued
        // still sees a ready page and counts as cancelled.
        dialog.Init(this);
        if (dialogs.empty()) return false;
        auto run = std::move(dialogs.front());
        dialogs.pop_front();
        return run(dialog);
    }
    void ShowMessage(const std::u16string& text, const std::u16string&) override { messages.push_back(text); }
    std::string ChooseFile(const std::u16string&, const std::string&) override { return chosenFile; }
    void OpenAddress(const std::u16string&) override {}
    void Changed() override { ++changes; }
};

// Points self and selfEnd at the UIDATA itself and settings at the working record, which marks it
// valid. APageWithoutValidUiDataIgnoresEverything shows pages ignore data without these. The
// default mode has an output record, which list editing needs.
struct Sheet {
    explicit Sheet(DWORD mode = UI_MODE_DOCUMENT_OUT) {
        ui.self = ui.selfEnd = &ui;
        ui.settings = &ui.working;
        ui.mode = mode;
        SetDefaultDevMode(&ui.working, u"TQ482", true);
        UI_ResetTables(&ui);
        UI_LoadLists(&ui);
    }
    // Pages are built on a pointer to ui, so the Sheet must outlive any page it returns.
    template <typename P>
    P Page() {
        P page(&ui);
        page.Init(&services);
        return page;
    }
    UIDATA ui;
    FakeServices services;
};

// NUP index 2 means 4 pages per sheet. That forces ScaleRatio to 100 and disables scaling, its bar
// and centring, while enabling the border. Turning NUP off re-enables scaling but keeps 100.
TEST(LayoutPage, PagesPerSheetFixTheScale) {
    Sheet s;
    s.ui.working.pdm.ScaleRatio = 150;
    LayoutPage page = s.Page<LayoutPage>();
    EXPECT_TRUE(page.State(IDC_SCALE).enabled);
    EXPECT_FALSE(page.State(IDC_BORDER).enabled);

    ASSERT_TRUE(page.Command(IDC_NUP, ControlEvent::Changed, 2, u""));  // 4 pages
    EXPECT_EQ(s.ui.working.pdm.NUP, 4u);
    EXPECT_EQ(s.ui.working.pdm.ScaleRatio, 100);
    EXPECT_EQ(page.State(IDC_SCALE).text, u"100");
    EXPECT_FALSE(page.State(IDC_SCALE).enabled);
    EXPECT_FALSE(page.State(IDC_SCALE_BAR).enabled);
    EXPECT_FALSE(page.State(IDC_CENTER).enabled);
    EXPECT_TRUE(page.State(IDC_BORDER).enabled);
    EXPECT_FALSE(page.Command(IDC_SCALE, ControlEvent::Changed, 0, u"200")) << "disabled scaling takes nothing";

    ASSERT_TRUE(page.Command(IDC_NUP, ControlEvent::Changed, 0, u""));  // off
    EXPECT_TRUE(page.State(IDC_SCALE).enabled);
    EXPECT_EQ(s.ui.working.pdm.ScaleRatio, 100) << "going back keeps 100";
}

// Typed values above the maximum are clamped at once: 500 becomes 400.
TEST(LayoutPage, ScalingEditAndScrollBarStayInRange) {
    Sheet s;
    LayoutPage page = s.Page<LayoutPage>();
    EXPECT_TRUE(page.Command(IDC_SCALE, ControlEvent::Changed, 0, u"500"));
    EXPECT_EQ(page.State(IDC_SCALE).text, u"400");
    EXPECT_EQ(s.ui.working.pdm.ScaleRatio, 400);

    // While typing, an out-of-range, non-numeric or empty value is refused. When focus leaves, the
    // edit shows the clamped or previous value. For example, "10" ends as 25 and "abc" keeps 25.
    struct Case {
        const char16_t* typed;
        bool takenWhileTyping;
        const char16_t* shownAfterFocus;
        int record;
    } cases[] = {
        {u"10", false, u"25", 25},     // below the minimum: taken as the minimum on leaving
        {u"abc", false, u"25", 25},    // a non-number is undone
        {u"080", true, u"80", 80},     // a leading zero is rewritten
        {u"", false, u"80", 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page.Command(IDC_SCALE, ControlEvent::Changed, 0, c.typed), c.takenWhileTyping) << c.record;
        page.Command(IDC_SCALE, ControlEvent::FocusLost, 0, u"");
        EXPECT_EQ(page.State(IDC_SCALE).text, c.shownAfterFocus);
        EXPECT_EQ(s.ui.working.pdm.ScaleRatio, c.record);
    }

    // Starting from 80, page right adds 10 (90) and line left subtracts 1 (89). Left and right
    // jump to 25 and 400, and further steps stay there. Thumb track takes the position text.
    struct Scroll {
        int code;
        const char16_t* pos;
        int expect;
    } scrolls[] = {{ps::kPageRight, u"", 90}, {ps::kLineLeft, u"", 89}, {ps::kLeft, u"", 25},
                   {ps::kLineLeft, u"", 25}, {ps::kThumbTrack, u"333", 333}, {ps::kRight, u"", 400},
                   {ps::kPageRight, u"", 400}};
    for (const Scroll& sc : scrolls) {
        page.Command(IDC_SCALE_BAR, ControlEvent::Scroll, sc.code, sc.pos);
        EXPECT_EQ(s.ui.working.pdm.ScaleRatio, sc.expect) << sc.code;
        EXPECT_EQ(page.State(IDC_SCALE).text, U16Number(sc.expect));
    }
}

// At Init the private Collate value replaces dmCollate. Orientation and copies are written to both
// the public and private fields, and copies are clamped: 250 becomes 99.
TEST(BasicPage, ControlsWriteTheirFields) {
    Sheet s;
    s.ui.working.pdm.Collate = 1;  // differs from dmCollate: the private value wins
    BasicPage page = s.Page<BasicPage>();
    DRVDEVMODE& r = s.ui.working;
    EXPECT_EQ(r.dm.dmCollate, 1);
    EXPECT_TRUE(page.Command(IDC_LANDSCAPE, ControlEvent::Clicked, 1, u""));
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.pdm.Orientation, 2);
    EXPECT_TRUE(page.Command(IDC_COPIES, ControlEvent::Changed, 0, u"250"));
    EXPECT_EQ(page.State(IDC_COPIES).text, u"99");
    EXPECT_EQ(r.dm.dmCopies, 99);
    EXPECT_EQ(r.pdm.Copies, 99);
    // A spin position of 9 is stored as Density 7.
    EXPECT_TRUE(page.Command(IDC_DENSITY_SPIN, ControlEvent::Changed, 9, u""));
    EXPECT_EQ(r.pdm.Density, 7u);
    EXPECT_TRUE(page.Command(IDC_NEGATIVE, ControlEvent::Clicked, 1, u""));
    EXPECT_EQ(r.pdm.Negative, 1u);
    EXPECT_TRUE(page.Command(IDC_REVERSE, ControlEvent::Clicked, 1, u""));
    EXPECT_EQ(r.pdm.ReverseOrder, 1u);
    // Leaving the page copies dmPrintQuality into dmYResolution.
    EXPECT_TRUE(page.Notify(ps::Notify::KillActive));
    EXPECT_EQ(r.dm.dmYResolution, r.dm.dmPrintQuality);
}

// The 1200 dpi button exists only in the TQ482_MODEL_F template. Otherwise a stored 1200 ends as
// 600, and the click on the missing control changes nothing.
TEST(BasicPage, OnlyModelFOffers1200Dpi) {
    Sheet s;
    s.ui.working.dm.dmPrintQuality = 1200;
    BasicPage page = s.Page<BasicPage>();
    const auto& controls = page.Template().controls;
    const bool has1200 = std::any_of(controls.begin(), controls.end(), [](auto& c) { return c.id == IDC_RES_1200; });
    page.Command(IDC_RES_1200, ControlEvent::Clicked, 1, u"");
#if TQ482_MODEL_F
    EXPECT_TRUE(has1200);
    EXPECT_EQ(s.ui.working.dm.dmPrintQuality, 1200);
#else
    EXPECT_FALSE(has1200);
    EXPECT_FALSE(page.State(IDC_RES_1200).visible);
    EXPECT_EQ(s.ui.working.dm.dmPrintQuality, 600);
#endif
}

// The list holds 11 papers with A4 selected by default. Choosing index 2 stores dmPaperSize 5 and
// clears the user width. Media index 3 stores type 2, so list index and stored value differ. Index
// 11 is past the end and is refused.
TEST(PaperPage, ChoosingPaperClearsTheUserSize) {
    Sheet s;
    s.ui.working.dm.dmPaperWidth = 1000;
    PaperPage page = s.Page<PaperPage>();
    const ps::ControlState papers = page.State(IDC_PAPER);
    ASSERT_EQ(papers.items.size(), 11u);
    EXPECT_EQ(papers.items[papers.value], u"A4");
    ASSERT_TRUE(page.Command(IDC_PAPER, ControlEvent::Changed, 2, u""));  // Legal
    EXPECT_EQ(s.ui.working.dm.dmPaperSize, 5);
    EXPECT_EQ(s.ui.working.dm.dmPaperWidth, 0);
    ASSERT_TRUE(page.Command(IDC_MEDIA, ControlEvent::Changed, 3, u""));
    EXPECT_EQ(s.ui.working.dm.dmMediaType, 2u);
    EXPECT_FALSE(page.Command(IDC_PAPER, ControlEvent::Changed, 11, u""));
}

// A text item named like the text, for filling the list.
WM_ITEM TextItem(const std::u16string& name) {
    WM_ITEM item;
    WM_DefaultItem(WM_KIND_TEXT, &item);
    WM_SetItemName(&item, name);
    WM_SetItemString(WM_KIND_TEXT, &item, name + u" text");
    item.wValid = 1;
    return item;
}

// The loop fills slots 1 through capacity minus 2. After the dialog adds one more, the list shows
// 20 items, New is disabled, and a click on it is refused.
TEST(WatermarkPage, NewIsDisabledWhenTheTextSlotsAreFull) {
    Sheet s;
    for (int i = 1; i < WM_TEXT_LIST_CAPACITY - 1; ++i) s.ui.textList[i] = TextItem(u"Mark " + U16Number(i));
    WatermarkPage page = s.Page<WatermarkPage>();
    EXPECT_TRUE(page.State(IDC_WM_NEW).enabled);
    // The dialog adds the nineteenth entry.
    s.services.dialogs.push_back([](ps::Page& d) {
        d.Command(IDC_WMT_NAME, ControlEvent::Changed, 0, u"Last");
        d.Command(IDC_WMT_TEXT, ControlEvent::Changed, 0, u"Last text");
        // The dialog's OK result becomes Command's result, and the new entry's name and text are
        // copied into the record.
        return d.DialogOk();
    });
    ASSERT_TRUE(page.Command(IDC_WM_NEW, ControlEvent::Clicked, 0, u""));
    EXPECT_EQ(std::u16string(s.ui.working.pdm.wmName), u"Last");
    EXPECT_EQ(std::u16string(s.ui.working.pdm.wmString), u"Last text");
    EXPECT_EQ(page.State(IDC_WM_TEXT_LIST).items.size(), 20u);
    EXPECT_FALSE(page.State(IDC_WM_NEW).enabled);
    EXPECT_FALSE(page.Command(IDC_WM_NEW, ControlEvent::Clicked, 0, u""));
}

// List index 1 copies the item's name into the record. Index 0 clears name and string and disables
// Edit and Remove.
TEST(WatermarkPage, SelectionCarriesNameAndStringIntoTheRecord) {
    Sheet s;
    s.ui.textList[1] = TextItem(u"Draft");
    WatermarkPage page = s.Page<WatermarkPage>();
    ASSERT_TRUE(page.Command(IDC_WM_TEXT_LIST, ControlEvent::Changed, 1, u""));
    EXPECT_EQ(std::u16string(s.ui.working.pdm.wmName), u"Draft");
    EXPECT_TRUE(page.State(IDC_WM_EDIT).enabled);
    ASSERT_TRUE(page.Command(IDC_WM_TEXT_LIST, ControlEvent::Changed, 0, u""));
    EXPECT_EQ(s.ui.working.pdm.wmName[0], u'\0');
    EXPECT_EQ(s.ui.working.pdm.wmString[0], u'\0');
    EXPECT_FALSE(page.State(IDC_WM_EDIT).enabled);
    EXPECT_FALSE(page.State(IDC_WM_REMOVE).enabled);

    // The image kind disables every text control.
    ASSERT_TRUE(page.Command(IDC_WM_IMAGE, ControlEvent::Clicked, 1, u""));
    EXPECT_EQ(s.ui.working.pdm.WMBGEnable, 1u);
    EXPECT_FALSE(page.State(IDC_WM_TEXT_LIST).enabled);
    EXPECT_FALSE(page.State(IDC_WM_NEW).enabled);
    EXPECT_TRUE(page.State(IDC_WM_IMAGE_LIST).enabled);
    ASSERT_TRUE(page.Command(IDC_WM_FIRST_PAGE, ControlEvent::Clicked, 1, u""));
    EXPECT_EQ(s.ui.working.pdm.WMBGApply, 2u);
}

// In the edit dialog the name control is disabled and refuses changes. The entry may keep its own
// name, and a size of 300 is clamped to 288. Results land in textList[2] with the name unchanged.
TEST(WatermarkPage, EditingKeepsTheNameAndRefusesDuplicates) {
    Sheet s;
    s.ui.textList[1] = TextItem(u"Draft");
    s.ui.textList[2] = TextItem(u"Copy");
    WatermarkPage page = s.Page<WatermarkPage>();
    page.Command(IDC_WM_TEXT_LIST, ControlEvent::Changed, 2, u"");  // "Copy"
    s.services.dialogs.push_back([](ps::Page& d) {
        EXPECT_FALSE(d.State(IDC_WMT_NAME).enabled) << "renaming is not possible";
        EXPECT_FALSE(d.Command(IDC_WMT_NAME, ControlEvent::Changed, 0, u"Other"));
        // Its own name with a new text: no duplicate of another entry.
        d.Command(IDC_WMT_TEXT, ControlEvent::Changed, 0, u"COPY TEXT");
        EXPECT_TRUE(d.DialogOk()) << "its own entry is no duplicate";
        d.Command(IDC_WMT_SIZE, ControlEvent::Changed, 0, u"300");
        EXPECT_EQ(d.State(IDC_WMT_SIZE).text, u"288");
        return true;
    });
    ASSERT_TRUE(page.Command(IDC_WM_EDIT, ControlEvent::Clicked, 0, u""));
    EXPECT_EQ(std::u16string(s.ui.textList[2].szString), u"COPY TEXT");
    EXPECT_EQ(s.ui.textList[2].wFontSize, 288);
    EXPECT_EQ(std::u16string(s.ui.textList[2].szName), u"Copy");

    // A new item with an existing name and text is refused with message 712.
    s.services.dialogs.push_back([&](ps::Page& d) {
        // Both name and text differ from the existing "Draft" entry only in case, so the duplicate
        // check ignores case.
        d.Command(IDC_WMT_NAME, ControlEvent::Changed, 0, u"draft");
        d.Command(IDC_WMT_TEXT, ControlEvent::Changed, 0, u"Draft TEXT");
        EXPECT_FALSE(d.DialogOk());
        // An empty name is also refused and moves focus to the name field. Only the duplicate adds
        // a message, so one message is expected.
        d.Command(IDC_WMT_NAME, ControlEvent::Changed, 0, u"");
        EXPECT_FALSE(d.DialogOk());
        EXPECT_EQ(d.FocusControl(), IDC_WMT_NAME);
        return false;
    });
    EXPECT_FALSE(page.Command(IDC_WM_NEW, ControlEvent::Clicked, 0, u""));
    ASSERT_EQ(s.services.messages.size(), 1u);
    EXPECT_NE(s.services.messages[0].find(u"already exists"), std::u16string::npos);
}

// Without an output record, New, Edit and Remove are disabled and Remove is refused, leaving the
// entry valid. Selecting still copies the name.
TEST(WatermarkPage, ListEditingNeedsAPlaceToSaveTheLists) {
    Sheet s(UI_MODE_DOCUMENT);  // no output record: the lists could not be saved
    s.ui.textList[1] = TextItem(u"Draft");
    WatermarkPage page = s.Page<WatermarkPage>();
    page.Command(IDC_WM_TEXT_LIST, ControlEvent::Changed, 1, u"");
    EXPECT_FALSE(page.State(IDC_WM_NEW).enabled);
    EXPECT_FALSE(page.State(IDC_WM_EDIT).enabled);
    EXPECT_FALSE(page.State(IDC_WM_REMOVE).enabled);
    EXPECT_FALSE(page.Command(IDC_WM_REMOVE, ControlEvent::Clicked, 0, u""));
    EXPECT_TRUE(s.ui.textList[1].wValid);
    EXPECT_EQ(std::u16string(s.ui.working.pdm.wmName), u"Draft") << "choosing a watermark still works";
}

// A chosen path longer than the item holds is refused with one message and the image list is not
// changed. An accepted path stores the file name as wmName and the full path as wmString. Deleting
// it clears the name and leaves one list item.
TEST(WatermarkPage, BrowseRefusesAPathTooLongForTheItem) {
    Sheet s;
    s.ui.working.pdm.WMBGEnable = 1;
    WatermarkPage page = s.Page<WatermarkPage>();
    s.services.chosenFile = "/" + std::string(300, 'p') + ".bmp";
    EXPECT_FALSE(page.Command(IDC_WM_BROWSE, ControlEvent::Clicked, 0, u""));
    EXPECT_EQ(s.services.messages.size(), 1u);
    EXPECT_EQ(page.State(IDC_WM_IMAGE_LIST).items.size(), 1u);

    s.services.chosenFile = "/pictures/logo.bmp";
    ASSERT_TRUE(page.Command(IDC_WM_BROWSE, ControlEvent::Clicked, 0, u""));
    EXPECT_EQ(std::u16string(s.ui.working.pdm.wmName), u"logo.bmp");
    EXPECT_EQ(std::u16string(s.ui.working.pdm.wmString), u"/pictures/logo.bmp");
    ASSERT_TRUE(page.Command(IDC_WM_DELETE, ControlEvent::Clicked, 0, u""));
    EXPECT_EQ(page.State(IDC_WM_IMAGE_LIST).items.size(), 1u);
    EXPECT_EQ(s.ui.working.pdm.wmName[0], u'\0');
}

// Each sheet loads its own lists: A shows its extra entry and B only the first item.
TEST(Pages, PerSheetStateIsNotShared) {
    Sheet a, b;
    a.ui.textList[1] = TextItem(u"Only in A");
    WatermarkPage pa = a.Page<WatermarkPage>();
    WatermarkPage pb = b.Page<WatermarkPage>();
    EXPECT_EQ(pa.State(IDC_WM_TEXT_LIST).items.size(), 2u);
    EXPECT_EQ(pb.State(IDC_WM_TEXT_LIST).items.size(), 1u);
}

// The self pointers are unset and the services are null. Commands return false and the record
// keeps NUP 0.
TEST(Pages, APageWithoutValidUiDataIgnoresEverything) {
    UIDATA bogus;  // self pointers unset
    LayoutPage page(&bogus);
    page.Init(nullptr);
    EXPECT_FALSE(page.Command(IDC_NUP, ControlEvent::Changed, 2, u""));
    EXPECT_EQ(bogus.working.pdm.NUP, 0u);
}

// The save hook is a captureless lambda, so it reaches the local count through a static pointer.
// Apply saves at once and sets APPLY. ApplyOk only sets OK, and Reset sets NONE.
TEST(Pages, ApplyAndResetSetTheResultFlag) {
    Sheet s;
    int saves = 0;
    static int* counter = nullptr;
    counter = &saves;
    s.ui.save = [](UIDATA*) { return ++*counter; };
    BasicPage page = s.Page<BasicPage>();
    page.Notify(ps::Notify::Apply);
    EXPECT_EQ(s.ui.resultFlag, UI_RESULT_APPLY);
    EXPECT_EQ(saves, 1);
    page.Notify(ps::Notify::ApplyOk);
    EXPECT_EQ(s.ui.resultFlag, UI_RESULT_OK);
    EXPECT_EQ(saves, 1) << "OK saves when the sheet closes, not at the notification";
    page.Notify(ps::Notify::Reset);
    EXPECT_EQ(s.ui.resultFlag, UI_RESULT_NONE);
}

}  // namespace
