// tq482-udev-rules OUT: writes the udev rules that give the logged-in user
// (and the "scanner" group) access to every device the scanner driver
// serves, and the user at the seat access to the multifunction devices'
// button interface (hidraw), from the driver's own device table. Run by the
// build.
#include <cstdio>

#include "scanner/transport/device_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: tq482-udev-rules OUT.rules\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("# Scanners of the TQ482 family: the user at the seat (uaccess) and the\n"
               "# scanner group may use them; SANE tools see them as matched devices.\n"
               "ACTION!=\"add|change\", GOTO=\"tq482_scanner_end\"\n"
               "SUBSYSTEM!=\"usb\", GOTO=\"tq482_scanner_end\"\n"
               "ENV{DEVTYPE}!=\"usb_device\", GOTO=\"tq482_scanner_end\"\n",
               f);
    for (const tq482::scanner::UsbId& id : tq482::scanner::DefaultDeviceTable().supportedDevices)
        // sysfs spells the ids in lower-case hexadecimal, and udev compares exactly.
        std::fprintf(f,
                     "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", MODE=\"0664\", GROUP=\"scanner\", "
                     "ENV{libsane_matched}=\"yes\", TAG+=\"uaccess\"\n",
                     id.vendorId, id.productId);
    std::fputs("LABEL=\"tq482_scanner_end\"\n"
               "# The front-panel buttons of the multifunction devices, read through hidraw\n"
               "# by the desktop utility of the user at the seat.\n",
               f);
    const auto& table = tq482::scanner::DefaultDeviceTable();
    for (const tq482::scanner::UsbId& id : table.supportedDevices)
        if (table.IsMfp(id.productId))
            std::fprintf(f,
                         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", "
                         "MODE=\"0660\", TAG+=\"uaccess\"\n",
                         id.vendorId, id.productId);
    return std::fclose(f) == 0 ? 0 : 1;
}
