// The desktop libraries under the toolkit keep caches for the life of the
// process (fonts, the session bus, type registries); LeakSanitizer would
// report them at exit in the sanitizer build. Programs that open windows
// return this from their __lsan_default_suppressions.
#pragma once

constexpr const char* kDesktopLeakSuppressions =
    "leak:libfontconfig.so\n"
    "leak:libdbus-1.so\n"
    "leak:libglib-2.0.so\n"
    "leak:libgobject-2.0.so\n"
    "leak:libgio-2.0.so\n"
    "leak:libgtk-3.so\n"
    "leak:libgdk-3.so\n"
    "leak:libpango-1.0.so\n"
    "leak:libpangoft2-1.0.so\n"
    "leak:libcairo.so\n"
    "leak:libX11.so\n"
    "leak:libatk-bridge-2.0.so\n"
    "leak:libatspi.so\n";
