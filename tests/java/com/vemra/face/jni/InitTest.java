package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.DESCRIPTION;
import static com.vemra.face.jni.Fixtures.WEIGHTS;
import static com.vemra.face.jni.Fixtures.assertUnchanged;
import static com.vemra.face.jni.Fixtures.copy;
import static com.vemra.face.jni.Fixtures.fixtureFile;
import static com.vemra.face.jni.Fixtures.modelFile;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vemra.face.example.Nv21Frames;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** init: every case starts from the real face model loaded and checks what is loaded after. */
class InitTest {
  private final VemraFaceJni detector = new VemraFaceJni();
  private Nv21Frames.Frame astronaut;

  @BeforeEach
  void loadFaceModel() {
    Fixtures.loadFaceModel(detector);
    astronaut = Fixtures.frame("astronaut.png", 0, false);
  }

  private int[] astronautBox() {
    int[] result = sentinels(5);
    int answer = detector.detectFace(
        astronaut.nv21(), astronaut.width(), astronaut.height(), 0, false, result);
    assertEquals(1, answer, "the face model should find the astronaut: " + Arrays.toString(result));
    return result;
  }

  @Test
  void loadingTheModelAgainGivesTheSameDetections() {
    int[] before = astronautBox();
    assertEquals(0, detector.init(modelFile(WEIGHTS), modelFile(DESCRIPTION)));
    assertArrayEquals(before, astronautBox());
  }

  @Test
  void emptyWeightsPathBuildsTheNetworkFromTheDescriptionAlone() {
    assertEquals(0, detector.init("", modelFile(DESCRIPTION)));
  }

  @Test
  void descriptionWithOnlyInputsGivesAnEmptyNetwork() {
    astronautBox();
    assertEquals(-1, detector.init(modelFile(WEIGHTS), fixtureFile("only_input.prototxt")));

    // The empty network replaced the model: detectFace answers 0 before it looks at its arguments.
    byte[] nv21 = astronaut.nv21();
    byte[] nv21Before = copy(nv21);
    int[] result = sentinels(8);
    assertEquals(0, detector.detectFace(nv21, 512, 512, 0, false, result));
    assertUnchanged(nv21Before, nv21);
    assertUnchanged(sentinels(8), result);
    assertEquals(0, detector.detectFace(null, 512, 512, 0, false, null));

    assertEquals(0, detector.init(modelFile(WEIGHTS), modelFile(DESCRIPTION)));
    astronautBox();
  }

  static Stream<Arguments> failingLoads() {
    Supplier<String> nothing = () -> null;
    Supplier<String> weights = () -> modelFile(WEIGHTS);
    Supplier<String> description = () -> modelFile(DESCRIPTION);
    Supplier<String> missing =
        () -> Path.of(modelFile(DESCRIPTION)).resolveSibling("no-such-file.prototxt").toString();
    return Stream.of(
        Arguments.of("null weights path", nothing, description,
            NullPointerException.class, "caffeModelPath"),
        Arguments.of("null description path", weights, nothing,
            NullPointerException.class, "prototxtPath"),
        Arguments.of("both null", nothing, nothing, NullPointerException.class, "is null"),
        Arguments.of("missing description", weights, missing,
            RuntimeException.class, "no-such-file.prototxt"),
        Arguments.of("empty description path", weights, (Supplier<String>) () -> "",
            RuntimeException.class, "Can't open"),
        Arguments.of("missing weights", missing, description,
            RuntimeException.class, "no-such-file.prototxt"),
        // The weights file is not text, so it fails as a description.
        Arguments.of("paths swapped", description, weights,
            RuntimeException.class, DESCRIPTION.replace(".prototxt", ".caffemodel")));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("failingLoads")
  void failedLoadThrowsAndKeepsThePreviousModel(
      String name,
      Supplier<String> weights,
      Supplier<String> description,
      Class<? extends Throwable> thrown,
      String fragment) {
    int[] before = astronautBox();
    String w = weights.get();
    String d = description.get();

    Throwable e = assertThrows(thrown, () -> detector.init(w, d));
    assertEquals(thrown, e.getClass());
    assertTrue(e.getMessage() != null && e.getMessage().contains(fragment),
        "message should mention \"" + fragment + "\": " + e.getMessage());

    assertArrayEquals(before, astronautBox());
  }
}
