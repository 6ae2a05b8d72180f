// The application's busy hook, registered at start-up. The library keeps it
// for the application; nothing in it calls the hook.
#pragma once

using AppCallback = bool (*)(bool begin);

void SetAppCallback(AppCallback callback);
AppCallback GetAppCallback();
