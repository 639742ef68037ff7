// The icon font's glyph for a note's icon name.
.pragma library

function glyph(icons, name) {
    switch (name) {
    case "error": return icons.error;
    case "clock": return icons.clock;
    case "padlock": return icons.lock;
    case "openInBrowser": return icons.openExternal;
    case "check": return icons.checkCircle;
    case "flask": return icons.info;
    case "warning": return icons.warning;
    default: return icons.info;
    }
}
