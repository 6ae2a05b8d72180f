// The application the module's toolkit entry creates. Until the real
// application object is registered, a placeholder opens the export's context
// (so an unsupported image mode is reported to the host) and ends at once.
#pragma once

class wxAppConsole;

using PluginAppFactory = wxAppConsole* (*)();

// The factory the next toolkit entry uses; null restores the placeholder.
// Returns the previous one.
PluginAppFactory SetPluginAppFactory(PluginAppFactory factory);
// Hands the current factory to the toolkit (before every entry: the toolkit's
// initializer slot is process-wide and a host may have set its own).
void InstallPluginAppFactory();
