// The list of the program's dialog templates: each template puts itself on it once, so that a
// test can open every dialog and look at it.
#pragma once

#include "platform/ui/cdialog.h"

#include <vector>

class TDialogTemplateEntry {
public:
    explicit TDialogTemplateEntry(const TDialogResource& resource);
};

const std::vector<const TDialogResource*>& RegisteredDialogTemplates();
