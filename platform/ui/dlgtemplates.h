// The list of the program's dialog templates: each template puts itself on it once, so that a
// test can open every dialog and look at it.
#pragma once

#include "platform/ui/cdialog.h"

#include <vector>

// The styles most template controls share: a visible child, and one the Tab key stops at.
namespace dialogstyle {
inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kTab = kChild | WS_TABSTOP;
}  // namespace dialogstyle

class TDialogTemplateEntry {
public:
    explicit TDialogTemplateEntry(const TDialogResource& resource);
};

const std::vector<const TDialogResource*>& RegisteredDialogTemplates();
