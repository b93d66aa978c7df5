// Where this fits: docs/architecture.md
#pragma once

#include <QtGlobal>

// Process-wide facts about the program, shown by the About box.
namespace ApplicationInfo {
inline constexpr char displayName[] = "Tavella";
inline constexpr char version[] = TAVELLA_VERSION; // the project's version, set by the build
// The Qt version the program was built against (not the one loaded at run time).
inline constexpr char qtVersion[] = QT_VERSION_STR;
} // namespace ApplicationInfo
