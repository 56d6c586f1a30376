#include "shell/asset_server.h"

#include <brotli/decode.h>

#include <memory>

#include "shell/content_type.h"
#include "shell/page_policy.h"

namespace pictrail::shell {

Result<std::string> brotli_decompress(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return Error("brotli: out of memory");
  std::string out;
  // Page files shrink 3 to 5 times; start there and let the decoder ask for more.
  out.resize(compressed.size() * 4 + 256);
  size_t available_in = compressed.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t written = 0;
  for (;;) {
    size_t available_out = out.size() - written;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return Error("brotli: data after the end of the stream");
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Error("brotli: truncated stream");
    return Error(std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

SchemeResponse serve_asset(const embedded::EmbeddedTable& files, std::string_view path, std::string_view index_page) {
  if (path.empty() || path == "/") path = index_page;
  auto stored = files.find(path);
  if (!stored) return SchemeResponse{404, {}, {}};
  auto body = brotli_decompress(*stored);
  // A file that does not decompress is a broken build; the page then sees it missing, as with any 404.
  if (!body.ok()) return SchemeResponse{404, {}, {}};
  SchemeResponse response{200, {{"Content-Type", std::string(content_type_for(path))}}, std::move(*body)};
  // Pages carry their policy; scripts, styles and images are governed by the page that loads them.
  if (path.ends_with(".html"))
    response.headers.emplace_back("Content-Security-Policy", content_security_policy(response.body));
  return response;
}

}  // namespace pictrail::shell
