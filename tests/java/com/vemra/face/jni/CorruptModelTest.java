package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.DESCRIPTION;
import static com.vemra.face.jni.Fixtures.WEIGHTS;
import static com.vemra.face.jni.Fixtures.modelFile;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * init on damaged and hostile model files, each made at run time from the real face model in a
 * temporary folder. Every case starts with the face model loaded. init must answer or raise a
 * RuntimeException; after a raise the face model must still find the astronaut, and after an
 * answer detectFace must answer or raise, never take the process down.
 */
class CorruptModelTest {
  /** What init gives for a case, and what the network it installs does with the astronaut. */
  enum Expect {
    /** 0, and the network finds the astronaut exactly as the face model does. */
    FINDS_THE_FACE,
    /** 0, and detectFace raises a RuntimeException whose message holds the fragment. */
    LOADS_BUT_CANNOT_RUN,
    /** 0, and detectFace answers 0 or 1. */
    LOADS_AND_ANSWERS,
    /** -1: the network is empty, so detectFace answers 0 without touching the arrays. */
    EMPTY,
    /** RuntimeException with the fragment; the face model stays loaded. */
    RAISES,
    /** Any of these, as long as the process survives and a raise keeps the face model. */
    ANSWERS_OR_RAISES
  }

  record Case(String name, Function<Path, String[]> files, Expect expect, String fragment) {
    @Override
    public String toString() {
      return name;
    }
  }

  @TempDir static Path dir;
  private static final VemraFaceJni detector = new VemraFaceJni();
  private static byte[] weights;
  private static String description;
  private static byte[] astronaut;
  private static int[] astronautResult;

  @BeforeAll
  static void readTheFaceModel() throws IOException {
    weights = Files.readAllBytes(Path.of(modelFile(WEIGHTS)));
    description = Files.readString(Path.of(modelFile(DESCRIPTION)));
    astronaut = Fixtures.frame("astronaut.png", 0, false).nv21();
    Fixtures.loadFaceModel(detector);
    astronautResult = detect();
    assertEquals(1, astronautResult[5], "the face model should find the astronaut");
  }

  @BeforeEach
  void loadTheFaceModel() {
    Fixtures.loadFaceModel(detector);
  }

  /** detectFace on the astronaut: elements 0-4 of the result, then the answer. */
  private static int[] detect() {
    int[] result = sentinels(5);
    int answer = detector.detectFace(astronaut, 512, 512, 0, false, result);
    int[] out = Arrays.copyOf(result, 6);
    out[5] = answer;
    return out;
  }

  static Stream<Case> cases() {
    List<Case> cases = new ArrayList<>();
    String realDescription = modelFile(DESCRIPTION);

    cases.add(new Case("empty weights file",
        d -> new String[] {write(d, "empty.caffemodel", new byte[0]), realDescription},
        Expect.LOADS_BUT_CANNOT_RUN, "blobs"));
    cases.add(new Case("empty description file",
        d -> new String[] {modelFile(WEIGHTS), write(d, "empty.prototxt", new byte[0])},
        Expect.EMPTY, null));
    // OpenCV would read a directory as an empty file and report success.
    cases.add(new Case("weights path is a directory",
        d -> new String[] {d.toString(), realDescription}, Expect.RAISES, "is a directory"));
    cases.add(new Case("description path is a directory",
        d -> new String[] {modelFile(WEIGHTS), d.toString()}, Expect.RAISES, "is a directory"));

    // Cut inside a record the weights no longer parse; cut between records they parse, and
    // the layers past the cut get no weights.
    List<Integer> ends = recordEnds(weights);
    int conv11End = ends.get(3);  // name, then layers data, data_data_0_split, conv1_1
    for (int cut : new int[] {1, 2, 27, 1000, conv11End - 1, weights.length / 2,
        weights.length - 1}) {
      cases.add(new Case("weights cut to " + cut + " bytes",
          d -> new String[] {write(d, "cut.caffemodel", Arrays.copyOf(weights, cut)),
              realDescription},
          Expect.RAISES, "Failed to parse NetParameter"));
    }
    cases.add(new Case("weights cut after conv1_1",
        d -> new String[] {write(d, "cut.caffemodel", Arrays.copyOf(weights, conv11End)),
            realDescription},
        Expect.LOADS_BUT_CANNOT_RUN, "blobs"));
    // The last record is the training loss layer, which the description does not have.
    int beforeLoss = ends.get(ends.size() - 2);
    cases.add(new Case("weights cut before the last record",
        d -> new String[] {write(d, "cut.caffemodel", Arrays.copyOf(weights, beforeLoss)),
            realDescription},
        Expect.FINDS_THE_FACE, null));

    Random random = new Random(4);
    for (int i = 0; i < 12; i++) {
      // The first flips land in the records' headers (names, types, shapes), the rest anywhere.
      int at = random.nextInt(i < 6 ? 3000 : weights.length);
      int bit = random.nextInt(8);
      cases.add(new Case("weights byte " + at + " bit " + bit + " flipped",
          d -> {
            byte[] flipped = weights.clone();
            flipped[at] ^= (byte) (1 << bit);
            return new String[] {write(d, "flipped.caffemodel", flipped), realDescription};
          },
          Expect.ANSWERS_OR_RAISES, null));
    }

    cases.add(new Case("description naming a missing layer",
        d -> new String[] {modelFile(WEIGHTS), writeText(d, "missing.prototxt",
            description.replaceFirst("bottom: \"pool1\"", "bottom: \"no_such_layer\""))},
        Expect.RAISES, "no_such_layer"));
    cases.add(new Case("description without detection_out",
        d -> new String[] {modelFile(WEIGHTS), writeText(d, "renamed.prototxt",
            description.replace("\"detection_out\"", "\"detections\""))},
        Expect.LOADS_BUT_CANNOT_RUN, "detection_out"));
    cases.add(new Case("description of 5000 layers",
        d -> new String[] {"", writeText(d, "chain.prototxt", powerChain(5000))},
        Expect.LOADS_AND_ANSWERS, null));

    // Weights of another network: records named like the face model's layers or not, with
    // blobs of other shapes.
    cases.add(new Case("weights of a network with other layer names",
        d -> new String[] {write(d, "other.caffemodel",
            net(layer("fc1", "InnerProduct", blob(new long[] {4, 4}, 16)))), realDescription},
        Expect.LOADS_BUT_CANNOT_RUN, "blobs"));
    cases.add(new Case("weights of the face model's names, 1x1x1x1 each",
        d -> new String[] {write(d, "tiny.caffemodel", net(sameNames(blob(new long[] {1, 1, 1, 1},
            1)))), realDescription},
        Expect.LOADS_BUT_CANNOT_RUN, "Assertion failed"));
    cases.add(new Case("weights with fewer values than their shape",
        d -> new String[] {write(d, "short.caffemodel",
            net(layer("conv1_1", "Convolution", blob(new long[] {16, 3, 3, 3}, 10)))),
            realDescription},
        Expect.RAISES, "data_size"));
    cases.add(new Case("weights with a 65536x65536 shape and no values",
        d -> new String[] {write(d, "huge.caffemodel",
            net(layer("conv1_1", "Convolution", blob(new long[] {65536, 65536}, 0)))),
            realDescription},
        Expect.RAISES, "Assertion failed"));
    cases.add(new Case("weights with a negative dimension",
        d -> new String[] {write(d, "negative.caffemodel",
            net(layer("conv1_1", "Convolution", blob(new long[] {-16, 3, 3, 3}, 0)))),
            realDescription},
        Expect.RAISES, "Assertion failed"));

    // OpenCV itself segfaults running these three; the library refuses them at init.
    cases.add(new Case("description with a CumSum layer",
        d -> new String[] {"", writeText(d, "cumsum.prototxt",
            oneLayer("type: \"CumSum\""))},
        Expect.RAISES, "CumSum"));
    cases.add(new Case("description with a Deconvolution layer and no weights",
        d -> new String[] {"", writeText(d, "deconvolution.prototxt",
            oneLayer("type: \"Deconvolution\" "
                + "convolution_param { num_output: 1 kernel_size: 1 }"))},
        Expect.RAISES, "no trained weights"));
    // conv5_1, 3x3: its dilated kernel, 2 * dilation + 1, wraps to -1 in 32 bits.
    cases.add(new Case("face model with a dilation of 2^31-1",
        d -> new String[] {modelFile(WEIGHTS), writeText(d, "dilated.prototxt",
            description.replaceFirst("dilation: 1", "dilation: " + Integer.MAX_VALUE))},
        Expect.RAISES, "dilated kernel"));
    cases.add(new Case("face model with a dilation of 2",
        d -> new String[] {modelFile(WEIGHTS), writeText(d, "dilated.prototxt",
            description.replaceFirst("dilation: 1", "dilation: 2"))},
        Expect.LOADS_AND_ANSWERS, null));
    cases.add(new Case("Deconvolution layer with its weights",
        d -> new String[] {
            write(d, "deconvolution.caffemodel",
                net(layer("detection_out", "Deconvolution", blob(new long[] {3, 1, 1, 1}, 3)))),
            writeText(d, "deconvolution.prototxt",
                oneLayer("type: \"Deconvolution\" convolution_param { num_output: 1 "
                    + "kernel_size: 1 bias_term: false }"))},
        Expect.LOADS_AND_ANSWERS, null));

    // Java names files in UTF-8 here; GetStringUTFChars gives modified UTF-8, which is the
    // same for characters of the Basic Multilingual Plane and differs beyond it.
    cases.add(new Case("model in a folder named with accents and CJK",
        d -> copyModel(d.resolve("modèle-顔検出")), Expect.FINDS_THE_FACE, null));
    cases.add(new Case("model in a folder named with an emoji",
        d -> copyModel(d.resolve("model-\uD83D\uDE00")), Expect.RAISES, "Can't open"));
    return cases.stream();
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("cases")
  void initAnswersOrRaisesAndTheProcessSurvives(Case c) throws IOException {
    if (c.name().contains("folder named")) {
      Assumptions.assumeTrue("UTF-8".equals(System.getProperty("sun.jnu.encoding")),
          "file names need a UTF-8 locale, not " + System.getProperty("sun.jnu.encoding"));
    }
    Path caseDir = Files.createTempDirectory(dir, "case");
    String[] paths = c.files().apply(caseDir);

    Integer answer = null;
    RuntimeException raised = null;
    try {
      answer = detector.init(paths[0], paths[1]);
    } catch (RuntimeException e) {
      assertEquals(RuntimeException.class, e.getClass(), "init raised " + e);
      raised = e;
    }

    if (raised != null) {
      if (c.expect() != Expect.RAISES && c.expect() != Expect.ANSWERS_OR_RAISES) {
        fail("init raised: " + raised.getMessage());
      }
      if (c.fragment() != null) {
        assertTrue(raised.getMessage().contains(c.fragment()),
            "message should mention \"" + c.fragment() + "\": " + raised.getMessage());
      }
      assertArrayEquals(astronautResult, detect(), "the face model is no longer loaded");
      return;
    }

    switch (c.expect()) {
      case EMPTY -> assertEquals(-1, answer);
      case RAISES -> fail("init answered " + answer);
      case ANSWERS_OR_RAISES -> assertTrue(answer == 0 || answer == -1, "answer " + answer);
      default -> assertEquals(0, answer);
    }
    runTheLoadedNetwork(c, answer);
  }

  private static void runTheLoadedNetwork(Case c, int initAnswer) {
    if (initAnswer == -1) {
      assertArrayEquals(new int[] {777, 778, 779, 780, 781, 0}, detect(), "empty network");
      return;
    }
    int[] got;
    try {
      got = detect();
    } catch (RuntimeException e) {
      assertEquals(RuntimeException.class, e.getClass(), "detectFace raised " + e);
      if (c.expect() == Expect.LOADS_BUT_CANNOT_RUN) {
        assertTrue(e.getMessage().contains(c.fragment()),
            "message should mention \"" + c.fragment() + "\": " + e.getMessage());
      } else if (c.expect() != Expect.ANSWERS_OR_RAISES) {
        fail("detectFace raised: " + e.getMessage());
      }
      return;
    }
    switch (c.expect()) {
      case FINDS_THE_FACE -> assertArrayEquals(astronautResult, got);
      case LOADS_BUT_CANNOT_RUN -> fail("detectFace answered " + Arrays.toString(got));
      default -> assertTrue(got[5] == 0 || got[5] == 1, "answer " + got[5]);
    }
  }

  // --- files

  private static String write(Path d, String name, byte[] bytes) {
    try {
      return Files.write(d.resolve(name), bytes).toString();
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  private static String writeText(Path d, String name, String text) {
    return write(d, name, text.getBytes(StandardCharsets.UTF_8));
  }

  private static String[] copyModel(Path folder) {
    try {
      Files.createDirectories(folder);
      return new String[] {write(folder, WEIGHTS, weights), writeText(folder, DESCRIPTION,
          description)};
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  private static final String INPUT =
      "input: \"data\"\ninput_shape { dim: 1 dim: 3 dim: 300 dim: 300 }\n";

  /** One layer named detection_out on the input. */
  private static String oneLayer(String typeAndParameters) {
    return INPUT + "layer { name: \"detection_out\" " + typeAndParameters
        + " bottom: \"data\" top: \"detection_out\" }\n";
  }

  /** {@code n} Power layers one after the other, the last one named detection_out. */
  private static String powerChain(int n) {
    StringBuilder s = new StringBuilder(INPUT);
    String bottom = "data";
    for (int i = 0; i < n; i++) {
      String name = i == n - 1 ? "detection_out" : "p" + i;
      s.append("layer { name: \"").append(name).append("\" type: \"Power\" bottom: \"")
          .append(bottom).append("\" top: \"").append(name).append("\" }\n");
      bottom = name;
    }
    return s.toString();
  }

  // --- Caffe weights in protobuf's wire format: NetParameter.layer (100) of LayerParameter
  // name (1), type (2), blobs (7); BlobProto.shape (7) of BlobShape.dim (1, packed int64) and
  // data (5, packed float).

  /** Where each top-level record of a protobuf message ends. */
  private static List<Integer> recordEnds(byte[] message) {
    List<Integer> ends = new ArrayList<>();
    int[] at = {0};
    while (at[0] < message.length) {
      long key = varint(message, at);
      switch ((int) (key & 7)) {
        case 0 -> varint(message, at);
        case 1 -> at[0] += 8;
        case 2 -> {
          int length = (int) varint(message, at);
          at[0] += length;
        }
        case 5 -> at[0] += 4;
        default -> throw new IllegalStateException("wire type " + (key & 7));
      }
      ends.add(at[0]);
    }
    return ends;
  }

  private static long varint(byte[] b, int[] at) {
    long value = 0;
    for (int shift = 0; ; shift += 7) {
      byte c = b[at[0]++];
      value |= (long) (c & 0x7f) << shift;
      if (c >= 0) {
        return value;
      }
    }
  }

  private static byte[] net(byte[]... layers) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.writeBytes(field(1, "another".getBytes(StandardCharsets.UTF_8)));
    for (byte[] layer : layers) {
      out.writeBytes(field(100, layer));
    }
    return out.toByteArray();
  }

  private static byte[] layer(String name, String type, byte[] blob) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.writeBytes(field(1, name.getBytes(StandardCharsets.UTF_8)));
    out.writeBytes(field(2, type.getBytes(StandardCharsets.UTF_8)));
    out.writeBytes(field(7, blob));
    return out.toByteArray();
  }

  /** One record for every convolution of the face model, each holding {@code blob}. */
  private static byte[][] sameNames(byte[] blob) {
    return description.lines()
        .filter(l -> l.trim().startsWith("name: \"conv") && !l.contains("norm\""))
        .map(l -> l.substring(l.indexOf('"') + 1, l.lastIndexOf('"')))
        .map(name -> layer(name, "Convolution", blob))
        .toArray(byte[][]::new);
  }

  /** A blob of this shape holding {@code values} values 0.5, 0.5, ... */
  private static byte[] blob(long[] shape, int values) {
    ByteArrayOutputStream dims = new ByteArrayOutputStream();
    for (long d : shape) {
      writeVarint(dims, d);
    }
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.writeBytes(field(7, field(1, dims.toByteArray())));
    if (values > 0) {
      ByteBuffer data = ByteBuffer.allocate(4 * values).order(ByteOrder.LITTLE_ENDIAN);
      for (int i = 0; i < values; i++) {
        data.putFloat(0.5f);
      }
      out.writeBytes(field(5, data.array()));
    }
    return out.toByteArray();
  }

  private static byte[] field(int number, byte[] payload) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    writeVarint(out, ((long) number << 3) | 2);
    writeVarint(out, payload.length);
    out.writeBytes(payload);
    return out.toByteArray();
  }

  private static void writeVarint(ByteArrayOutputStream out, long value) {
    while ((value & ~0x7fL) != 0) {
      out.write((int) ((value & 0x7f) | 0x80));
      value >>>= 7;
    }
    out.write((int) value);
  }
}
