// The library's application object: the class library's own, with an empty message map.
#pragma once

#include "classlib/win_app.h"

class Npkvr32App : public CWinApp {
  public:
    Npkvr32App();

    static const MessageMap messageMap;
    const MessageMap* GetMessageMap() const override;
};
