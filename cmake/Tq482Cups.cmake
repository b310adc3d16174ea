# Where the print system finds what we install: its program folder (filters
# and backends below it) and a folder its driver list (lpinfo -m) searches
# for PPDs. Absolute, like the SANE backend's folder: the print server looks
# only there, whatever the prefix.
include_guard(GLOBAL)
execute_process(COMMAND cups-config --serverbin OUTPUT_VARIABLE tq482_serverbin
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT tq482_serverbin)
  set(tq482_serverbin /usr/lib/cups)
endif()
set(TQ482_CUPS_SERVERBIN ${tq482_serverbin} CACHE PATH "The print server's program folder (filter/ and backend/)")
set(TQ482_PPD_DIR /usr/share/ppd/tq482 CACHE PATH "Where the PPDs are installed")
