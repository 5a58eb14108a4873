#pragma once
// The calling thread's stack as text, one frame a line: the details of an aborted sync call.

#include <QString>

QString currentStackTrace();
