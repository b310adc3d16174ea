// tq482-ppdgen: writes the PPD of one printer model from the device tables
// it is linked with (tq482_tables_a or tq482_tables_f). Run at build time.
#include <cstdio>
#include <string>

#include "common/tables/tables.h"
#include "ui/options/ppd_names.h"

namespace {

// Hundredths of a millimetre to PostScript points (1/72 inch): 21000, that is 210 mm, gives
// 595.28.
double Points(uint32_t hundredthsMm) { return hundredthsMm / 2540.0 * 72.0; }

// One PickOne option with its choices; the invocation value of each choice
// is empty: the filter reads the marked choices, nothing goes into the page
// description.
struct Choice {
    // keyword is what the PPD option and the filter see; text is the label shown to users.
    std::string keyword, text;
};

void PickOne(FILE* f, const char* keyword, const char* text, const std::string& def,
             const std::initializer_list<Choice>& choices, const char* group = nullptr) {
    (void)group;
    // Writes one block: OpenUI, OrderDependency, the Default line naming def, one line per choice,
    // then CloseUI.
    std::fprintf(f, "*OpenUI *%s/%s: PickOne\n*OrderDependency: 10 AnySetup *%s\n", keyword, text, keyword);
    std::fprintf(f, "*Default%s: %s\n", keyword, def.c_str());
    for (const Choice& c : choices)
        std::fprintf(f, "*%s %s/%s: \"\"\n", keyword, c.keyword.c_str(), c.text.c_str());
    std::fprintf(f, "*CloseUI: *%s\n\n", keyword);
}

void Boolean(FILE* f, const char* keyword, const char* text) {
    // Defaults to False. The filter's IsTrue recognises the True choice, and also Yes or On in any
    // case if a job sends those.
    std::fprintf(f, "*OpenUI *%s/%s: Boolean\n*OrderDependency: 10 AnySetup *%s\n", keyword, text, keyword);
    std::fprintf(f, "*Default%s: False\n*%s True/Yes: \"\"\n*%s False/No: \"\"\n*CloseUI: *%s\n\n",
                 keyword, keyword, keyword, keyword);
}

}  // namespace

int main(int argc, char** argv) {
    // --help prints the usage and exits 0; a wrong argument count prints it and exits 2.
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "Usage: tq482-ppdgen OUT.ppd\nWrites the PPD of model %s.\n",
                     TQ482_MODEL_F ? "F" : "A");
        return argc == 2 ? 0 : 2;
    }
    // The model letter is fixed at build time by TQ482_MODEL_F.
    const char model = TQ482_MODEL_F ? 'F' : 'A';
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    // The ModelName written here, TQ482A or TQ482F, is what the filter inspects: an F selects its
    // model f. In the format, %% prints a single %, making *% a PPD comment line. cupsModelNumber
    // is 2 for F and 1 for A.
    std::fprintf(f,
                 "*PPD-Adobe: \"4.3\"\n"
                 "*%% PPD of the TQ482%c printer, generated from its device tables.\n"
                 "*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                 "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                 "*PCFileName: \"TQ482%c.PPD\"\n"
                 "*Manufacturer: \"TQ482\"\n*Product: \"(TQ482%c)\"\n"
                 "*ModelName: \"TQ482%c\"\n*ShortNickName: \"TQ482%c\"\n"
                 "*NickName: \"TQ482%c\"\n"
                 "*1284DeviceID: \"MFG:TQ482;MDL:TQ482%c;CMD:PJL;CLS:PRINTER;\"\n"
                 "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
                 "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n"
                 "*Throughput: \"20\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
                 "*cupsVersion: 2.4\n*cupsModelNumber: %d\n*cupsManualCopies: False\n"
                 "*cupsLanguages: \"en\"\n"
                 // PDF costs a little more than PostScript, so PostScript is not
                 // first turned into PDF (gstopdf costs 0) on the way.
                 "*cupsFilter2: \"application/pdf application/vnd.cups-tq482 10 tq482-filter\"\n"
                 "*cupsFilter2: \"application/postscript application/vnd.cups-tq482 0 tq482-filter\"\n"
                 "*cupsFilter2: \"application/vnd.cups-raster application/vnd.cups-tq482 0 tq482-filter\"\n"
                 "*cupsFilter2: \"image/pwg-raster application/vnd.cups-tq482 0 tq482-filter\"\n\n",
                 model, model, model, model, model, model, model, model == 'F' ? 2 : 1);

    // Papers: every enabled row of the paper table, with its printable area.
    const double margin = Lib_PageMargin() / 254.0 * 72.0;  // tenths of a millimetre
    // The four sections are built in one pass, so each lists the same papers in the same order.
    // The margin above converts tenths of a millimetre to points: 50 gives 14.17.
    std::string papers, regions, areas, dims;
    // The table ends at a row whose code is 0.
    for (int i = 0; gPaperTable[i].code != 0; ++i) {
        const PaperFormat& p = gPaperTable[i];
        const PpdPaperName* name = PpdPaperByCode(p.code);
        // Bit 0 of enabled marks a row as offered. Rows with no PPD name are left out too, since
        // the PPD could not name them.
        if (!(p.enabled & 1) || !name) continue;
        const double w = Points(p.width), h = Points(p.length);
        char line[256];
        std::snprintf(line, sizeof line, "*PageSize %s/%s: \"<</PageSize[%.2f %.2f]/ImagingBBox null>>setpagedevice\"\n",
                      name->keyword, name->text, w, h);
        papers += line;
        std::snprintf(line, sizeof line, "*PageRegion %s/%s: \"<</PageSize[%.2f %.2f]/ImagingBBox null>>setpagedevice\"\n",
                      name->keyword, name->text, w, h);
        regions += line;
        // The printable area is the sheet less the margin on all four sides. For a 210 x 297 mm
        // sheet and a 14.17 pt margin this gives 14.17 14.17 581.11 827.72.
        std::snprintf(line, sizeof line, "*ImageableArea %s/%s: \"%.2f %.2f %.2f %.2f\"\n", name->keyword,
                      name->text, margin, margin, w - margin, h - margin);
        areas += line;
        std::snprintf(line, sizeof line, "*PaperDimension %s/%s: \"%.2f %.2f\"\n", name->keyword, name->text, w, h);
        dims += line;
    }
    std::fprintf(f, "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
                    "*DefaultPageSize: A4\n%s*CloseUI: *PageSize\n\n", papers.c_str());
    std::fprintf(f, "*OpenUI *PageRegion/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
                    "*DefaultPageRegion: A4\n%s*CloseUI: *PageRegion\n\n", regions.c_str());
    std::fprintf(f, "*DefaultImageableArea: A4\n%s\n*DefaultPaperDimension: A4\n%s\n", areas.c_str(), dims.c_str());

    // Resolutions: every enabled row.
    std::fprintf(f, "*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 10 AnySetup *Resolution\n"
                    "*DefaultResolution: 600dpi\n");
    for (int i = 0; gResolutionTable[i].code != 0; ++i) {
        const ResolutionEntry& r = gResolutionTable[i];
        if (!(r.enabled & 1)) continue;
        // The keyword comes from the horizontal resolution only: a 600 x 600 row gives 600dpi, one
        // of the two values FilterPrintArgs accepts.
        std::fprintf(f, "*Resolution %udpi/%u dpi: \"<</HWResolution[%u %u]>>setpagedevice\"\n", r.xDpi, r.xDpi,
                     r.xDpi, r.yDpi);
    }
    std::fprintf(f, "*CloseUI: *Resolution\n\n");

    // Media types: every enabled row.
    std::fprintf(f, "*OpenUI *MediaType/Media Type: PickOne\n*OrderDependency: 10 AnySetup *MediaType\n"
                    "*DefaultMediaType: Plain\n");
    for (int i = 0; gMediaTable[i].code != 0; ++i) {
        const PpdMediaName* name = PpdMediaByCode(gMediaTable[i].code);
        // A media row needs both its enabled bit and a PPD name.
        if ((gMediaTable[i].enabled & 1) && name)
            std::fprintf(f, "*MediaType %s/%s: \"\"\n", name->keyword, name->text);
    }
    std::fprintf(f, "*CloseUI: *MediaType\n\n");

    // Trays: the enabled rows (the cassette, shown as automatic selection).
    std::fprintf(f, "*OpenUI *InputSlot/Paper Source: PickOne\n*OrderDependency: 10 AnySetup *InputSlot\n"
                    "*DefaultInputSlot: Auto\n");
    for (int i = 0; gTrayTable[i].code != 0; ++i) {
        // Code 14 becomes the Auto choice that DefaultInputSlot names; every other enabled code is
        // written as Manual.
        if (gTrayTable[i].enabled & 1)
            std::fprintf(f, "*InputSlot %s/%s: \"\"\n", gTrayTable[i].code == 14 ? "Auto" : "Manual",
                         gTrayTable[i].code == 14 ? "Automatically Select" : "Manual Feed");
    }
    std::fprintf(f, "*CloseUI: *InputSlot\n\n");

    // These keywords are the names FilterPrintArgs looks up.
    PickOne(f, "TQ482Density", "Density", "4",
            {{"1", "1 (lightest)"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7 (darkest)"}});
    Boolean(f, "TQ482TonerSaving", "Toner Saving");
    Boolean(f, "TQ482Negative", "Negative");
    Boolean(f, "Collate", "Collate Copies");
    Boolean(f, "TQ482ReverseOrder", "Reverse Order");
    Boolean(f, "TQ482CenterImage", "Centre on Paper");
    // Every choice lies in the 25 to 400 range FilterPrintArgs checks, and 100 is the value for
    // which it passes no --scale.
    PickOne(f, "TQ482Scale", "Scale", "100",
            {{"25", "25 %"}, {"50", "50 %"}, {"75", "75 %"}, {"100", "100 %"}, {"125", "125 %"}, {"150", "150 %"},
             {"200", "200 %"}, {"300", "300 %"}, {"400", "400 %"}});
    PickOne(f, "TQ482PagesPerSheet", "Pages per Sheet", "1",
            {{"1", "1"}, {"2", "2"}, {"4", "4"}, {"6", "6"}, {"9", "9"}, {"16", "16"}});
    // The filter lowercases these choices for --nup-border.
    PickOne(f, "TQ482PageBorder", "Page Border", "None", {{"None", "None"}, {"Solid", "Solid"}, {"Dashed", "Dashed"}});
    PickOne(f, "TQ482PageOrder", "Page Order", "1",
            {{"1", "Rightwards, then Down"}, {"2", "Down, then Rightwards"}, {"3", "Leftwards, then Down"},
             {"4", "Down, then Leftwards"}});
    // The filter maps First and AfterFirst to first and after-first; All falls to its default,
    // all.
    PickOne(f, "TQ482WatermarkPages", "Watermark On", "All",
            {{"All", "Every Page"}, {"First", "First Page Only"}, {"AfterFirst", "All but the First Page"}});

    std::fprintf(f, "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n");
    // ferror is read before fclose while f is still valid. The exit status is 0 only when no write
    // failed and the closing flush succeeded.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
