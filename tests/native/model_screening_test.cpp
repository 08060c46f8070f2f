// The description checks that keep OpenCV from dividing by a zero convolution
// group or reading a layer's input or output that is not there.
#include <gtest/gtest.h>

#include <string>

#include "model_screening.h"

namespace {

// Runs each text through findUnrunnableLayer and checks the answer against the fault named beside
// it. A mismatch is reported with its text and the loop goes on, so one run shows which spellings
// fail.
TEST(ModelScreening, FindsTheKnownFaultsInEverySpellingAndOnlyThere) {
  struct Case {
    const char* text;
    const char* fault;  // a part of the answer, "" for none
  };
  // These are fragments of the answers, so the wording around them can change without breaking the
  // test.
  const char* kGroup = "group of 0";
  // The type in this fragment also proves how the string was decoded: a Scale layer spelled with
  // escapes or in two pieces must come back under its plain name.
  const char* kScale = "without a bottom (type \"Scale\")";
  // This is the start of kScale, so it matches a missing bottom whatever type the answer gives.
  const char* kNoBottom = "without a bottom";
  // Backslashes are doubled so that the escapes reach the screening as text. Octal 141 is 97, the
  // letter a; hex 53 is 83, the letter S, and must stop after two digits, because the c and a that
  // follow are hex digits too.
  const Case cases[] = {
      {"layer { bottom: \"x\" convolution_param { num_output: 4 group: 0 } }", kGroup},
      {"group:0", kGroup},
      {"group : 0x0", kGroup},
      {"group: 0X000", kGroup},
      {"group: 00", kGroup},
      {"group:\n# a comment between\n  0 }", kGroup},
      {"layers { type: CONVOLUTION convolution_param { group: 0 } bottom: \"x\" }", kGroup},
      {"layer < bottom: \"x\" convolution_param < group: 0 > >", kGroup},
      {"name: \"unterminated\ngroup: 0", kGroup},  // the string ends with its line
      {"group: 1", ""},
      {"group: 10", ""},
      {"group: 01", ""},
      {"group: 0x10", ""},
      {"# group: 0", ""},
      {"name: \"group: 0\"", ""},
      {"name: 'group: 0'", ""},
      {"name: \"quote \\\" group: 0\"", ""},
      {"subgroup: 0", ""},
      {"group_size: 0", ""},
      {"group", ""},
      {"group: ", ""},

      {"layer { name: \"s\" type: \"Scale\" top: \"s\" }", kScale},
      {"layer { type: 'Scale' }", kScale},
      {"layer { type: \"Sc\" 'ale' }", kScale},     // adjacent strings join
      {"layer { type: \"Sc\\141le\" }", kScale},    // octal escape
      {"layer { type: \"\\x53cale\" }", kScale},    // hex escape
      {"layer { type: \"Scale\" scale_param { bias_term: true } }", kScale},
      {"layer { type: \"Scale\" bottom: \"x\" }", ""},
      {"layer { type: \"Scale\" bottom: [\"x\", \"y\"] }", ""},
      {"layer { type: \"Reshape\" top: \"detection_out\" }", kNoBottom},
      {"layer { type: \"ReLU\" top: \"r\" }", kNoBottom},
      {"layers { type: RELU top: \"r\" }", kNoBottom},
      {"layer { top: \"r\" }", kNoBottom},
      {"layer { type: \"ReLU\" bottom: \"data\" top: \"r\" }", ""},
      {"layers { type: RELU bottom: \"data\" }", ""},
      {"layer { name: \"Scale\" type: \"Input\" top: \"data\" }", ""},
      {"layer { type: \"Scale\" bottom: \"x\" } layer { type: \"Scale\" }", kScale},
      {"layer { type: \"Scale\" } }", kScale},
      {"} layer { type: \"Scale\" }", ""},  // malformed: left to the parser

      {"layer { type: \"MVN\" bottom: \"a\" bottom: \"b\" top: \"m\" }", "MVN layer with more"},
      {"layer { type: \"Power\" bottom: [\"a\", \"a\"] }", "Power layer with more"},
      {"layer { type: \"Power\" bottom: \"a\" top: \"p\" top: \"q\" }", ""},
      {"layer { type: \"Eltwise\" bottom: \"a\" bottom: \"b\" }", ""},
      {"input: \"data\" input_shape { dim: 1 } layer { type: \"ReLU\" bottom: \"data\" }", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string found = vemra::findUnrunnableLayer(c.text);
    // An empty fault needs full equality: searching for "" succeeds at position 0 of every string,
    // so the check below would accept whatever answer came back.
    if (*c.fault == '\0') {
      EXPECT_EQ(found, "") << c.text;
    } else {
      EXPECT_NE(found.find(c.fault), std::string::npos) << c.text << " gave \"" << found << '"';
    }
  }
}

}  // namespace
