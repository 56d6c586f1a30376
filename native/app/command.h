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

// A body that writes its answer as JSON text itself: a long list of records goes to text straight away rather
// than through a tree of values first.
using TextCommandBody = Result<std::string> (*)(const Args& args, App& app);

}  // namespace pictrail::app
