#pragma once
// 8-bit texts of the ANSI code page (Windows-1252) shown in widgets: every
// byte stands for one character; a byte the code page leaves unassigned
// shows as the character of its own value.

#include <QString>
#include <string_view>

QString AnsiBytesToQString(std::string_view bytes);
