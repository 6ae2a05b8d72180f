// The preview navigator of the main panel (placeholder: the navigator's
// windows without a render thread).
#pragma once

class wxImageNavigator;
class wxWindow;
class apImageNavigator;

// The navigator with its navigation window of navWidth x navHeight on navParent.
wxImageNavigator* CreateImageNavigator(wxWindow* parent, int navWidth, int navHeight, wxWindow* navParent);
