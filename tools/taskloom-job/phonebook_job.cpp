/*
 * Runs the phone-book verbs given on the command line, in order, against one PhoneBookSession. The
 * session starts from a working copy in the user settings folder and is saved back there after
 * each successful download or import, so a later run can upload or export what an earlier one
 * loaded. A failed download or import deletes that file instead. The device is connected on first
 * need and then reused; show and export never connect. Option errors return 2, and the first
 * failed verb ends the run with 1.
 */
#include "tools/taskloom-job/phonebook_job.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/phonebook/model/cobalt_flash.h"
#include "app/phonebook/model/exchange.h"
#include "platform/locations/locations.h"

namespace tq482::tools {
namespace {

namespace pb = tq482::phonebook;

std::filesystem::path WorkingCopyPath() {
    return platform::LocateUserSettings() / "phonebook-working.epf";
}

// Only these three outcomes count as success; every other Outcome value is a failure.
bool Failed(pb::Outcome o) {
    switch (o) {
        case pb::Outcome::Loaded:
        case pb::Outcome::Uploaded:
        case pb::Outcome::Exported: return false;
        default: return true;
    }
}

void Show(const pb::PhoneBook& book) {
    // Empty entries are skipped. A one-touch key whose code is at or above kGroupKeyCodeBase
    // stands for a group and is printed as Group with its key position k+1, not with a name and
    // number.
    auto row = [](const std::string& caption, const pb::PhoneBookEntry& e, bool oneTouch, int k) {
        if (e.code == pb::kEmptyCode) return;
        if (oneTouch && e.code >= pb::kGroupKeyCodeBase) {
            std::printf("%-4s Group%d\n", caption.c_str(), k + 1);
            return;
        }
        std::printf("%-4s %-20s %s\n", caption.c_str(), pb::AnsiToUtf8(e.name).c_str(),
                    pb::AnsiToUtf8(e.number).c_str());
    };
    std::printf("One-touch keys:\n");
    for (int k = 0; k < pb::kOneTouchKeys; ++k) row(pb::OneTouchCaption(k), book.oneTouch[k], true, k);
    std::printf("Speed dials:\n");
    for (int k = 0; k < pb::kSpeedDials; ++k) row(pb::SpeedDialCaption(k), book.speedDial[k], false, k);
    std::printf("Groups:\n");
    for (int g = 0; g < pb::kGroups; ++g) {
        std::string members;
        // A group's members are its slots that are not kFreeSlot, shown by caption; a group with
        // no members is not listed.
        for (int j = 0; j < pb::kGroupSlots; ++j)
            if (const uint8_t v = book.groups[g][j]; v != pb::kFreeSlot) members += " " + pb::MemberCaption(v);
        if (!members.empty()) std::printf("%d:%s\n", g + 1, members.c_str());
    }
}

}  // namespace

void PhoneBookUsage() {
    std::fputs(
        "Usage: taskloom-job phonebook VERB [VERB ...]\n"
        "The fax phone book of the device. Verbs run in order; the phone book they\n"
        "work on is kept between runs in the user's settings folder.\n"
        "\n"
        "  download          read the phone book from the device\n"
        "  upload            write the phone book to the device\n"
        "  import FILE.epf   load the phone book from a file\n"
        "  export FILE.epf   save the phone book to a file (\".epf\" is appended if missing)\n"
        "  show              list the entries and groups\n"
        "\n"
        "  --library PATH    the scanner driver library (default libcobalt.so)\n"
        "\n"
        "Upload and export need a phone book that a download or import found.\n"
        "Exit status: 0 done, 1 device or file error, 2 bad usage.\n",
        stdout);
}

int PhoneBookJob(int argc, char** argv) {
    std::string library = "libcobalt.so";
    std::vector<std::pair<std::string, std::string>> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument as this verb's value; at the end of argv it returns null
        // without moving i.
        auto arg = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help") {
            PhoneBookUsage();
            return 0;
        } else if (a == "--library") {
            const char* v = arg();
            // The comma operator prints the message and then returns 2.
            if (!v) return std::fputs("taskloom-job: --library needs a path\n", stderr), 2;
            library = v;
        } else if (a == "download" || a == "upload" || a == "show") {
            steps.emplace_back(a, "");
        } else if (a == "import" || a == "export") {
            const char* v = arg();
            if (!v) return std::fprintf(stderr, "taskloom-job: %s needs a file name\n", a.c_str()), 2;
            steps.emplace_back(a, v);
        } else {
            std::fprintf(stderr, "taskloom-job: unknown phonebook verb '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    // A command line with only --library, or with nothing, prints the usage and counts as bad
    // usage.
    if (steps.empty()) {
        PhoneBookUsage();
        return 2;
    }

    pb::PhoneBookSession session;
    // Picks up the phone book an earlier run left, so that upload, export and show can work on it
    // without a fresh download or import.
    session.RestoreWorkingCopy(WorkingCopyPath());
    std::unique_ptr<pb::CobaltFlashDevice> device;
    // Connects once and caches the device for later verbs. A failed attempt leaves device null,
    // and the loop then returns 1.
    auto connect = [&]() -> pb::CobaltFlashDevice* {
        if (device) return device.get();
        auto d = std::make_unique<pb::CobaltFlashDevice>();
        std::string error;
        if (!d->Connect(library, &error)) {
            std::fprintf(stderr, "taskloom-job: %s\n", error.c_str());
            return nullptr;
        }
        device = std::move(d);
        return device.get();
    };

    for (const auto& [verb, file] : steps) {
        pb::Outcome o;
        std::filesystem::path written;
        if (verb == "show") {
            // show needs a loaded book; without one it fails with the NotLoaded text and exit 1.
            if (!session.loaded()) {
                std::fprintf(stderr, "taskloom-job: %s\n", pb::OutcomeText(pb::Outcome::NotLoaded));
                return 1;
            }
            Show(session.model());
            continue;
        } else if (verb == "export") {
            o = session.Export(file, &written);
        } else {
            // download, import and upload all connect first, and the character table is loaded
            // again for each of them; import also gets the device pointer along with the file.
            pb::CobaltFlashDevice* d = connect();
            if (!d) return 1;
            const pb::CharTable table = pb::CharTable::Load(pb::CharTablePath());
            if (verb == "download")
                o = session.Download(*d, table);
            else if (verb == "import")
                o = session.Import(file, d);
            else
                o = session.Upload(*d, table);
        }
        if (Failed(o)) {
            std::fprintf(stderr, "taskloom-job: %s: %s\n", verb.c_str(), pb::OutcomeText(o));
            // A load that found nothing leaves nothing to upload by mistake later.
            if (verb == "download" || verb == "import") std::filesystem::remove(WorkingCopyPath());
            return 1;
        }
        // On success the outcome text is printed, followed, for export only, by the path Export
        // reports as written.
        std::fprintf(stderr, "taskloom-job: %s%s%s\n", pb::OutcomeText(o), written.empty() ? "" : ": ",
                     written.c_str());
        // The book is saved after each load so a later run starts from it. A failed save stops the
        // run with 1 even though the load itself worked.
        if ((verb == "download" || verb == "import") && !session.SaveWorkingCopy(WorkingCopyPath())) {
            std::fprintf(stderr, "taskloom-job: cannot keep the phone book in %s\n", WorkingCopyPath().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace tq482::tools
