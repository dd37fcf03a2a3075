/*
 * Holds one default reaction, built on first call, for look-ups.
 */
#include "text_message/TextMessageUserReaction.h"

const TextMessageUserReaction& TextMessageUserReaction::nullReaction()
{
    static const TextMessageUserReaction value;
    return value;
}
