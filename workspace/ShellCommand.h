#pragma once
// The request as a command for bash, to copy into a terminal or a script:
//
//   printf 'REQUEST' | tessavo-post 'URL'
//   printf 'REQUEST' | curl --http1.0 -F 'XML=<-' 'URL'
//
// The request is printf's format in single quotes, so no byte of it means
// anything to the shell: a quote, '%' and '\' are written for printf, line
// feeds stand as they are, and every other control byte, byte that is not
// UTF-8 or character that would turn the text around it is written as an
// octal escape, so the command survives a clipboard and a terminal. The
// places where a secret or an {{env:NAME}} value went are ${NAME}
// references, never the value: the shell reads the variable, XML-escapes
// it (and makes it ISO-8859-9 for a request of that encoding), and nothing
// is sent when it is not set. No Qt here.

#include <string>
#include <vector>

#include "reply/query/RunValues.h"
#include "workspace/Secrets.h"

enum class TShellForm { TessavoPost, Curl };

// sent and places are SubstituteValues's result. others are secrets known
// by their bytes in sent (a password typed into the request): each
// occurrence of 4 bytes or more becomes a reference as well.
std::string ShellCommand(TShellForm form, const std::string& url, const std::string& sent,
                         const std::vector<TValuePlace>& places, const std::vector<TSecretValue>& others = {});

// text in single quotes for the shell.
std::string ShellQuoted(const std::string& text);
