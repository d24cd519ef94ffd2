/*
 * Maps a level number to its text by exact match, so 35 gives "ALL", not "INFO".
 */
#include "logging/Log_Level.h"

namespace zolt {

const char* getLevelText(int level) {
    switch (level) {
    case TRACE: return "TRACE";
    case DEBUG: return "DEBUG";
    case INFO: return "INFO";
    case WARN: return "WARN";
    case ERROR: return "ERROR";
    case FATAL: return "FATAL";
    case NONE: return "NONE";
    default: return "ALL";
    }
}

} // namespace zolt
