#include "model_screening.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace vemra {
namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '+' || c == '-';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The protobuf text tokens that matter here: words (names, numbers, enum
// values), strings (unescaped, adjacent ones joined as the parser joins them)
// and single punctuation characters.
struct Token {
  enum Kind { kWord, kString, kPunct, kEnd } kind;
  std::string text;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  Token next() {
    skipBlank();
    if (i_ >= text_.size()) return {Token::kEnd, ""};
    const char c = text_[i_];
    if (c == '"' || c == '\'') {
      std::string joined;
      while (i_ < text_.size() && (text_[i_] == '"' || text_[i_] == '\'')) {
        joined += readString();
        skipBlank();
      }
      return {Token::kString, joined};
    }
    if (isWordChar(c)) {
      const size_t start = i_;
      while (i_ < text_.size() && isWordChar(text_[i_])) ++i_;
      return {Token::kWord, std::string(text_.substr(start, i_ - start))};
    }
    ++i_;
    return {Token::kPunct, std::string(1, c)};
  }

 private:
  void skipBlank() {
    while (i_ < text_.size()) {
      if (isSpace(text_[i_])) {
        ++i_;
      } else if (text_[i_] == '#') {
        while (i_ < text_.size() && text_[i_] != '\n') ++i_;
      } else {
        break;
      }
    }
  }

  // One quoted string; an unterminated one ends with its line.
  std::string readString() {
    const char quote = text_[i_++];
    std::string out;
    while (i_ < text_.size() && text_[i_] != quote && text_[i_] != '\n') {
      char c = text_[i_++];
      if (c == '\\' && i_ < text_.size()) {
        c = text_[i_++];
        if (c == 'x' || c == 'X') {
          int value = 0;
          for (int n = 0; n < 2 && i_ < text_.size() && hexDigit(text_[i_]) >= 0; ++n) {
            value = value * 16 + hexDigit(text_[i_++]);
          }
          c = static_cast<char>(value);
        } else if (c >= '0' && c <= '7') {
          int value = c - '0';
          for (int n = 0; n < 2 && i_ < text_.size() && text_[i_] >= '0' && text_[i_] <= '7'; ++n) {
            value = value * 8 + (text_[i_++] - '0');
          }
          c = static_cast<char>(value);
        } else if (c == 'n') {
          c = '\n';
        } else if (c == 't') {
          c = '\t';
        }
      }
      out += c;
    }
    if (i_ < text_.size() && text_[i_] == quote) ++i_;
    return out;
  }

  std::string_view text_;
  size_t i_ = 0;
};

// An integer literal that is zero in any spelling the parser takes (0, 00, 0x0).
bool isZeroLiteral(std::string_view token) {
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    token.remove_prefix(2);
  }
  if (token.empty()) return false;
  for (char c : token) {
    if (c != '0') return false;
  }
  return true;
}

struct LayerSeen {
  std::string type;
  int bottoms = 0;
};

// OpenCV opens a directory as if it were an empty file: as the description it
// would install an empty network, as the weights a network without trained
// values, and either time answer as if all went well. Refused like a file that
// cannot be opened, so the loaded network stays.
void refuseDirectory(const char* path, const char* what) {
  struct stat info;
  if (path[0] != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
    CV_Error(cv::Error::StsBadArg, cv::format("the %s path is a directory: %s", what, path));
  }
}

// OpenCV 4.6 accepts three kinds of layer at loading that make it segfault when the
// network first runs, inside detectFace, where nothing can catch it: CumSum, which
// reads a second input that a Caffe description cannot give it; Deconvolution
// without trained weights; and a convolution whose dilated kernel extent,
// (kernel - 1) * dilation + 1, passes 2^31 - 1 and wraps to a small size. Such a
// network is refused while the previous one is still in place.
void refuseLayersOpenCvCannotRun(cv::dnn::Net& loaded) {
  std::vector<cv::String> types;
  loaded.getLayerTypes(types);
  auto has = [&types](const char* type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  if (has("CumSum")) {
    CV_Error(cv::Error::StsNotImplemented,
             "the network has a layer of type CumSum, which OpenCV cannot run from Caffe");
  }
  if (!has("Convolution") && !has("Deconvolution")) return;
  // Only layer instances tell their weights and kernel sizes, and making one may
  // fail; a layer that fails here fails again, with OpenCV's message, when the
  // network runs.
  for (const cv::String& name : loaded.getLayerNames()) {
    cv::Ptr<cv::dnn::Layer> layer;
    try {
      layer = loaded.getLayer(loaded.getLayerId(name));
    } catch (const cv::Exception&) {
      continue;
    }
    const auto* convolution = dynamic_cast<const cv::dnn::BaseConvolutionLayer*>(layer.get());
    if (convolution == nullptr) continue;
    if (layer->type == "Deconvolution" && layer->blobs.empty()) {
      CV_Error(cv::Error::StsBadArg,
               "layer \"" + name + "\" of type Deconvolution has no trained weights");
    }
    const size_t dims = std::min(convolution->kernel_size.size(), convolution->dilations.size());
    for (size_t i = 0; i < dims; ++i) {
      // Both come from 32-bit fields, so the product fits in 64 bits.
      const uint64_t kernel = convolution->kernel_size[i];
      const uint64_t extent = (kernel == 0 ? 0 : kernel - 1) * convolution->dilations[i] + 1;
      if (extent > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        CV_Error(cv::Error::StsOutOfRange,
                 "layer \"" + name + "\" has a dilated kernel of " + std::to_string(extent) +
                     " pixels, beyond what OpenCV computes without overflow");
      }
    }
  }
}

}  // namespace

std::string findUnrunnableLayer(std::string_view description) {
  Tokenizer tokens(description);
  std::vector<std::string> open;  // names of the messages we are inside
  LayerSeen layer;
  Token t = tokens.next();
  while (t.kind != Token::kEnd) {
    if (t.kind == Token::kPunct && (t.text == "}" || t.text == ">")) {
      if (open.empty()) return "";  // not well formed: the parser will say so
      const bool closesLayer = open.size() == 1 && (open[0] == "layer" || open[0] == "layers");
      open.pop_back();
      if (closesLayer) {
        if (layer.type != "Input" && layer.bottoms == 0) {
          return "a layer without a bottom (type \"" + layer.type + "\")";
        }
        if ((layer.type == "MVN" || layer.type == "Power") && layer.bottoms > 1) {
          return "a " + layer.type + " layer with more than one bottom";
        }
        layer = LayerSeen();
      }
      t = tokens.next();
      continue;
    }
    if (t.kind != Token::kWord) {
      t = tokens.next();
      continue;
    }
    const std::string name = t.text;
    t = tokens.next();
    if (t.kind == Token::kPunct && t.text == ":") t = tokens.next();
    if (t.kind == Token::kPunct && (t.text == "{" || t.text == "<")) {
      open.push_back(name);
      t = tokens.next();
      continue;
    }
    // A value, or a list of them in brackets.
    std::vector<Token> values;
    if (t.kind == Token::kPunct && t.text == "[") {
      for (t = tokens.next(); t.kind != Token::kEnd && !(t.kind == Token::kPunct && t.text == "]");
           t = tokens.next()) {
        if (t.kind != Token::kPunct) values.push_back(t);
      }
      t = tokens.next();
    } else if (t.kind == Token::kWord || t.kind == Token::kString) {
      values.push_back(t);
      t = tokens.next();
    }
    const bool inLayer = open.size() == 1 && (open[0] == "layer" || open[0] == "layers");
    for (const Token& v : values) {
      if (name == "group" && v.kind == Token::kWord && isZeroLiteral(v.text)) {
        return "a convolution group of 0";
      }
      if (inLayer && name == "type") layer.type = v.text;
      if (inLayer && name == "bottom") ++layer.bottoms;
    }
  }
  return "";
}

void screenDescriptionFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string fault = findUnrunnableLayer(text);
  if (!fault.empty()) {
    CV_Error(cv::Error::StsBadArg,
             "the description holds " + fault + ", which OpenCV cannot run: " + path);
  }
}

cv::dnn::Net readScreenedCaffeModel(const std::string& description, const std::string& weights) {
  refuseDirectory(description.c_str(), "description");
  refuseDirectory(weights.c_str(), "weights");
  screenDescriptionFile(description);
  cv::dnn::Net loaded = cv::dnn::readNetFromCaffe(description, weights);
  refuseLayersOpenCvCannotRun(loaded);
  return loaded;
}

}  // namespace vemra
