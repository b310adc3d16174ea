// The UI module shared library: its entry points come from tq482_ui_entry.
