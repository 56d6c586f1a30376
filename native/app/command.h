// The shape of a command body in the dispatcher's table: it reads its arguments in its documented order
// (the first unreadable one is its error) and then runs. A value of JSON null answers "success without a
// value".
#pragma once

#include "app/app.h"
#include "app/args.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

using CommandBody = Result<shell::Json> (*)(const Args& args, App& app);

}  // namespace pictrail::app
