// The application manifest a self-extractor carries, read back: what
// Windows takes from it (the execution level, DPI awareness, the versions of
// Windows the program knows, the controls' version), for info and verify.
#pragma once
#include <string>
#include <vector>

namespace sfxtool {

// The execution level the builder writes when no other is asked for:
// asInvoker keeps Windows from elevating a file named setup.exe by its name
// alone, and makes a write where the user may not write fail, rather than be
// moved to VirtualStore where nobody looks for the files.
extern const char kDefaultExecutionLevel[];

struct ManifestSettings {
    std::string level;      // requestedExecutionLevel's level; "" when not given
    std::string uiAccess;   // its uiAccess; "" when not given
    std::string dpiAware;   // the dpiAware element's text; "" when not given
    std::string dpiAwareness;  // the dpiAwareness element's text (Windows 10); "" when not given
    std::vector<std::string> supportedOs;  // "Vista", "7", "8", "8.1", "10/11", or the Id as written
    bool commonControls6 = false;          // depends on Microsoft.Windows.Common-Controls 6
};

// What the manifest's text says; a text that is no manifest gives nothing set.
ManifestSettings ReadManifestSettings(const std::string& text);

// One line: "asInvoker, uiAccess false; DPI aware (system); for Windows
// Vista, 7, 8, 8.1, 10/11; Common Controls 6" and the like.
std::string DescribeManifest(const ManifestSettings& m);

// Whether the manifest makes the program aware of the display's DPI, so
// that Windows draws it sharp rather than stretching it as a bitmap.
bool DpiAware(const ManifestSettings& m);

}  // namespace sfxtool
