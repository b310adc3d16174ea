// The UI module's entry points through dlopen, as the spooler and the render
// module reach them, for both printer models.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/devmode/devmode.h"
#include "platform/gdi/gdi.h"
#include "platform/module/module.h"
#include "platform/spooler/spooler.h"
#include "ui/module/ui_entry.h"

namespace {

using Caps = decltype(&DrvDeviceCapabilities);
using Convert = decltype(&DrvConvertDevMode);
using DocProps = decltype(&DrvDocumentProperties);
using DocEvent = decltype(&DrvDocumentEvent);

// Loads each model's UI module through the platform module loader and calls its exported entry
// points by name, as the spooler and the render module do. UiModule owns one handle: it loads in
// the constructor and frees in the destructor, and Get casts a looked-up symbol to the function
// type taken from the declaration in ui_entry.h. ModelA and ModelF each keep one loaded module as
// a function-local static, so every test shares one load per model. The tests cover device
// capabilities, record conversion, document properties with and without the sheet, document
// events, string resources, and printer data that the spooler keeps when a printer is registered
// again.
struct UiModule {
    explicit UiModule(const char* path) : handle(tq482::platform::LoadModule(path)) {}
    ~UiModule() { tq482::platform::FreeModule(handle); }
    template <typename F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(tq482::platform::GetModuleSymbol(handle, name));
    }
    tq482::platform::ModuleHandle handle;
};

const UiModule& ModelA() {
    // The module is loaded on first use and stays loaded until the program exits.
    static UiModule m(TQ482AUI_PATH);
    return m;
}
const UiModule& ModelF() {
    static UiModule m(TQ482FUI_PATH);
    return m;
}

TEST(UiModule, CapabilitiesAnswerFromTheTables) {
    for (const UiModule* m : {&ModelA(), &ModelF()}) {
        // A null handle means the load failed, and LastModuleError supplies the reason for the
        // message.
        ASSERT_NE(m->handle, nullptr) << tq482::platform::LastModuleError();
        auto caps = m->Get<Caps>("DrvDeviceCapabilities");
        ASSERT_NE(caps, nullptr);
        // Each row pairs a capability index with the answer expected when no output buffer is
        // given. An extent packs two values into one LONG, with the first shifted into the high 16
        // bits. The unknown index 99 must return -1.
        struct Row {
            WORD cap;
            LONG answer;
        } rows[] = {
            {DC_MINEXTENT, (1480 << 16) | 984}, {DC_MAXEXTENT, (3556 << 16) | 2159}, {DC_SIZE, 220},
            {DC_EXTRA, 814}, {DC_VERSION, 0x0401}, {DC_DRIVER, 0x0500}, {DC_COPIES, 99}, {DC_ORIENTATION, 270},
            {DC_DUPLEX, 0}, {DC_TRUETYPE, 1}, {DC_COLLATE, 1}, {DC_FILEDEPENDENCIES, 0}, {DC_MEDIATYPES, 4},
            {DC_PAPERS, 11}, {99, -1},
        };
        // The same table runs against both models, so these answers must not differ between them.
        for (const Row& r : rows) EXPECT_EQ(caps(nullptr, u"TQ482", r.cap, nullptr, 0, nullptr, 0), r.answer) << r.cap;

        // There is room for four bins, but only one is reported and filled.
        uint16_t bins[4] = {};
        EXPECT_EQ(caps(nullptr, u"TQ482", DC_BINS, bins, sizeof bins, nullptr, 0), 1);
        EXPECT_EQ(bins[0], 14);
        // Three 64-character slots cannot hold the four names that DC_MEDIATYPES counts, so the
        // call must return -1.
        char16_t names[3][64] = {};
        EXPECT_EQ(caps(nullptr, u"TQ482", DC_MEDIATYPENAMES, names, sizeof names, nullptr, 0), -1)
            << "a buffer too small for every name is refused, not overrun";
        // This holds 11 pairs, one per paper reported by DC_PAPERS, with the width first and the
        // height second.
        int32_t sizes[2 * 11] = {};
        ASSERT_EQ(caps(nullptr, u"TQ482", DC_PAPERSIZE, sizes, sizeof sizes, nullptr, 0), 11);
        EXPECT_EQ(sizes[0], 2159);  // Letter, tenths of a millimetre
        EXPECT_EQ(sizes[1], 2794);
    }
}

TEST(UiModule, ResolutionsDependOnTheModel) {
    int32_t res[8] = {};
    auto a = ModelA().Get<Caps>("DrvDeviceCapabilities");
    // Resolutions come back as x,y pairs. Model A lists one pair and model F lists two, with the
    // second pair at indices 2 and 3.
    ASSERT_EQ(a(nullptr, u"TQ482", DC_ENUMRESOLUTIONS, res, sizeof res, nullptr, 0), 1);
    EXPECT_EQ(res[0], 600);
    EXPECT_EQ(res[1], 600);
    auto f = ModelF().Get<Caps>("DrvDeviceCapabilities");
    ASSERT_EQ(f(nullptr, u"TQ482", DC_ENUMRESOLUTIONS, res, sizeof res, nullptr, 0), 2);
    EXPECT_EQ(res[2], 1200);
    EXPECT_EQ(res[3], 1200);
}

TEST(UiModule, ConvertChecksSizesBeforeTouchingTheOutput) {
    auto convert = ModelA().Get<Convert>("DrvConvertDevMode");
    ASSERT_NE(convert, nullptr);
    // The buffer is filled with 0xAB so that any write to its first byte would show.
    std::vector<uint8_t> buf(1000, 0xAB);
    DWORD size = 1000;
    // The 1000 bytes are short of the 1034 needed, which is DC_SIZE 220 plus DC_EXTRA 814. The
    // call fails, reports 1034 through size and sets the insufficient-buffer error.
    EXPECT_FALSE(convert(u"TQ482", nullptr, 0, buf.data(), &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 1034u);
    EXPECT_EQ(EngGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buf[0], 0xAB) << "nothing written into a buffer that is too small";

    DRVDEVMODE def{};
    size = sizeof def;
    ASSERT_TRUE(convert(u"TQ482", nullptr, 0, &def, &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(def.dm.dmSize, 220);
    EXPECT_EQ(def.pdm.dwPrivDATA, PRIVDEVMODE_SIGNATURE);

    // Convert: the input is taken with its length; an output whose header
    // claims more than the buffer holds is refused.
    DRVDEVMODE in = def;
    in.dm.dmCopies = 7;
    DRVDEVMODE out = def;
    size = sizeof out;
    ASSERT_TRUE(convert(u"TQ482", &in, sizeof in, &out, &size, CDM_CONVERT));
    EXPECT_EQ(out.dm.dmCopies, 7);
    size = 100;
    EXPECT_FALSE(convert(u"TQ482", &in, sizeof in, &out, &size, CDM_CONVERT));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
    size = sizeof out;
    EXPECT_FALSE(convert(u"TQ482", &in, 100, &out, &size, CDM_CONVERT)) << "input shorter than it claims";
    // A null size pointer is refused as well.
    EXPECT_FALSE(convert(u"TQ482", &in, sizeof in, &out, nullptr, CDM_CONVERT));

    // The 3.51-style output is a 188-byte public part followed by 32 bytes of private data, 220 in
    // all, which exactly fills old.
    uint8_t old[220] = {};
    size = sizeof old;
    ASSERT_TRUE(convert(u"TQ482", &in, sizeof in, old, &size, CDM_CONVERT351));
    EXPECT_EQ(size, 220u);
    DEVMODEW o351;
    std::memcpy(&o351, old, sizeof old);
    EXPECT_EQ(o351.dmSize, 188);
    EXPECT_EQ(o351.dmDriverExtra, 32);
}

TEST(UiModule, DocumentPropertiesWithoutPromptWriteTheValidatedRecord) {
    auto props = ModelA().Get<DocProps>("DrvDocumentProperties");
    ASSERT_NE(props, nullptr);
    // With neither output nor input, the call returns the full record size, the same 1034 the
    // conversion test expects.
    EXPECT_EQ(props(nullptr, nullptr, u"TQ482", nullptr, 0, nullptr, 0, 0), 1034);
    DRVDEVMODE in;
    SetDefaultDevMode(&in, u"TQ482", true);
    in.dm.dmCopies = 12;
    in.pdm.Density = 99;  // refused by validation: the default stays
    DRVDEVMODE out{};
    // The input is merged over the defaults and then validated field by field: 12 copies are kept,
    // while Density 99 falls back to the default 4.
    EXPECT_EQ(props(nullptr, nullptr, u"TQ482", &out, sizeof out, &in, sizeof in, DM_COPY | DM_MODIFY), 1);
    EXPECT_EQ(out.dm.dmCopies, 12);
    EXPECT_EQ(out.pdm.Density, 4u);
}

// Both are globals set by RecordEscape, so the events test resets gEscapes before it runs.
int gEscapes = 0;
uint64_t gEscapedValue = 0;
// This escape callback is handed to the module. It counts only UI_ESCAPE_KEEP_DC calls that carry
// an 8-byte payload, keeps that payload, and returns 1 for every escape.
int RecordEscape(void*, ULONG escape, const void* in, ULONG bytes) {
    if (escape == UI_ESCAPE_KEEP_DC && bytes == 8) {
        ++gEscapes;
        std::memcpy(&gEscapedValue, in, 8);
    }
    return 1;
}

TEST(UiModule, DocumentEventsPassTheContextAtStartOfDocumentAndPage) {
    auto event = ModelF().Get<DocEvent>("DrvDocumentEvent");
    ASSERT_NE(event, nullptr);
    int dc = 0;
    gEscapes = 0;
    // Events 1 to 10 each return 1 and event 11 returns 0. Across them the escape fires exactly
    // twice, and its 8 bytes equal the address of dc, so the pointer itself is what gets passed.
    for (int e = 1; e <= 10; ++e) EXPECT_EQ(event(nullptr, &dc, e, RecordEscape), 1) << e;
    EXPECT_EQ(event(nullptr, &dc, 11, RecordEscape), 0);
    EXPECT_EQ(gEscapes, 2);
    EXPECT_EQ(gEscapedValue, reinterpret_cast<uintptr_t>(&dc));
}

TEST(UiModule, StringsServeTheRenderModulesFormCheck) {
    char16_t name[32] = {};
    // String 2001 in model A is "A4", and the return value is its length in characters, 2. An
    // absent id returns 0.
    EXPECT_EQ(tq482::platform::LoadStringW(ModelA().handle, 2001, name, 32), 2);
    EXPECT_EQ(std::u16string(name), u"A4");
    EXPECT_EQ(tq482::platform::LoadStringW(ModelA().handle, 9999, name, 32), 0);
}

TEST(UiModule, PromptWithoutTheSheetLibraryFails) {
    // The module alone in a folder: the sheet host it loads beside itself is missing.
    const std::filesystem::path dir = std::filesystem::path(std::getenv("TQ482_ROOT")) / "lonely-module";
    std::filesystem::create_directories(dir);
    // The copy sits alone in its folder, so nothing it expects beside itself is found when the
    // prompt is asked for.
    std::filesystem::copy_file(TQ482AUI_PATH, dir / "libtq482aui.so",
                               std::filesystem::copy_options::overwrite_existing);
    UiModule lonely((dir / "libtq482aui.so").c_str());
    ASSERT_NE(lonely.handle, nullptr);
    auto props = lonely.Get<DocProps>("DrvDocumentProperties");
    DRVDEVMODE out{};
    // The failed prompt returns -1 and leaves out zeroed, dmSize included.
    EXPECT_EQ(props(nullptr, nullptr, u"TQ482", &out, sizeof out, nullptr, 0, DM_PROMPT | DM_COPY), -1);
    EXPECT_EQ(out.dm.dmSize, 0);
}

TEST(UiModule, PrinterDataAndDefaultRecordPersist) {
    // The printer is removed after its data is written, so that adding it again shows the data
    // outlived the registration.
    ASSERT_TRUE(SpoolAddPrinter({u"Persisted", nullptr}));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Persisted", &h));
    DRVDEVMODE r;
    SetDefaultDevMode(&r, u"Persisted", true);
    // NUP 4 differs from the default, so reading back a default record could not match by chance.
    r.pdm.NUP = 4;
    ASSERT_TRUE(SetPrinterDefaultRecord(h, &r, sizeof r));
    const DWORD one = 1;
    ASSERT_EQ(SetPrinterDataW(h, u"Permission", REG_DWORD, &one, 4), 0u);
    ClosePrinter(h);
    SpoolRemovePrinter(u"Persisted");

    // A new registration of the same name finds what was stored.
    ASSERT_TRUE(SpoolAddPrinter({u"Persisted", nullptr}));
    ASSERT_TRUE(OpenPrinterW(u"Persisted", &h));
    SPOOL_PRINTER_INFO_2 info;
    ASSERT_TRUE(GetPrinterInfo2(h, &info));
    // The stored default record returns at its full size with identical bytes.
    ASSERT_EQ(info.devMode.size(), sizeof r);
    EXPECT_EQ(std::memcmp(info.devMode.data(), &r, sizeof r), 0);
    DWORD type = 0, value = 0, needed = 0;
    EXPECT_EQ(GetPrinterDataW(h, u"Permission", &type, &value, 4, &needed), 0u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1u);
    // A value name that was never written gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetPrinterDataW(h, u"Missing", &type, &value, 4, &needed), ERROR_FILE_NOT_FOUND);
    ClosePrinter(h);
}

}  // namespace
