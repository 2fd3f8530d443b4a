// Our build settings for Dear ImGui, included through IMGUI_USER_CONFIG.
#pragma once

// The lock, folder and page symbols lie beyond U+FFFF.
#define IMGUI_USE_WCHAR32
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO
