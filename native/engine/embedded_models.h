// The two models the face analysis runs, compiled into the executable byte for byte (plain, not
// compressed) after the build checked their sha256.
#pragma once

#include "base/embedded_table.h"

namespace pictrail::embedded {

// "/face_detection_yunet_2023mar.onnx" and "/open_closed_eye.onnx". Defined by the build.
EmbeddedTable models_table();

}  // namespace pictrail::embedded
