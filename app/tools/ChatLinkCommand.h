// `zorbi21 --chat-link TEXT`: hands TEXT to the running program's text link
// and ends; the exit status says whether a program took it.
#pragma once

#include <QString>

namespace zorbi {

// Runs without a display. 0 when delivered; 1, with the reason on standard
// error, when no running program holds the link or it refused.
int runChatLinkCommand(int argc, char** argv, const QString& text);

}  // namespace zorbi
