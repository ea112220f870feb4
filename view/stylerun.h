// Run-length colouring of one line.
#pragma once

// provisional: the style runs themselves (start column, length, style) are not built yet.
class CStyleRunList {
public:
    virtual ~CStyleRunList() = default;
};
