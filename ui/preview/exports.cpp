// The preview library's export (Tq482_PaintControl) comes from tq482_preview.
