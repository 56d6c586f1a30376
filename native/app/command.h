// The shape of a command body in the dispatcher's table: it reads its arguments in its documented order
// (the first unreadable one is its error) and then runs. A value of JSON null answers "success without a
// value". A body whose answer runs to thousands of records writes it as JSON text itself.
#pragma once

#include "app/app.h"
#include "app/args.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

using CommandBody = Result<shell::Json> (*)(const Args& args, App& app);
using TextCommandBody = Result<shell::JsonText> (*)(const Args& args, App& app);

}  // namespace pictrail::app
