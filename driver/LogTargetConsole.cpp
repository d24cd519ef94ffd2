/*
 * Swallows each line it is given; construction is left to the default target.
 */
#include "driver/LogTargetConsole.h"

LogTargetConsole::LogTargetConsole(char const* identifier) : zolt::LogTargetDefault(identifier) {}

LogTargetConsole::~LogTargetConsole() = default;

void LogTargetConsole::WriteStream(char const*) {}
