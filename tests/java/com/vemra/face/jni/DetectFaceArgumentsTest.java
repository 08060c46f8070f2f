package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.assertUnchanged;
import static com.vemra.face.jni.Fixtures.copy;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vemra.face.example.Nv21Frames;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * detectFace with the face model loaded: one valid call, then the same call with each argument
 * made bad. Every failure must leave both arrays exactly as they were.
 */
class DetectFaceArgumentsTest {
  private static final VemraFaceJni detector = new VemraFaceJni();
  private static Nv21Frames.Frame astronaut;
  private static int[] astronautBox;

  @BeforeAll
  static void loadFaceModel() {
    Fixtures.loadFaceModel(detector);
    astronaut = Fixtures.frame("astronaut.png", 0, false);
    int[] result = sentinels(5);
    assertEquals(1, detector.detectFace(astronaut.nv21(), 512, 512, 0, false, result));
    astronautBox = result;
  }

  private static byte[] astronautBytes(int length) {
    return Arrays.copyOf(astronaut.nv21(), length);
  }

  @Test
  void validCallWritesOnlyTheBoxAndTheDarkFlag() {
    // Trailing bytes past the frame and elements past index 4 belong to the caller.
    int frameBytes = astronaut.nv21().length;
    byte[] nv21 = astronautBytes(frameBytes + 16);
    Arrays.fill(nv21, frameBytes, nv21.length, (byte) 0x5a);
    byte[] nv21Before = nv21.clone();
    int[] result = sentinels(9);

    assertEquals(1, detector.detectFace(nv21, 512, 512, 0, false, result));

    assertArrayEquals(nv21Before, nv21, "the nv21 bytes changed");
    assertArrayEquals(astronautBox, Arrays.copyOf(result, 5));
    assertEquals(0, result[4], "dark flag");
    assertArrayEquals(Arrays.copyOfRange(sentinels(9), 5, 9), Arrays.copyOfRange(result, 5, 9));
  }

  static Stream<Arguments> badCalls() {
    int frameBytes = 512 * 768;
    return Stream.of(
        Arguments.of("null nv21", null, 512, 512, sentinels(5),
            NullPointerException.class, "nv21"),
        Arguments.of("null result", astronautBytes(frameBytes), 512, 512, null,
            NullPointerException.class, "result"),
        Arguments.of("null nv21, short result", null, 512, 512, sentinels(4),
            NullPointerException.class, "nv21"),
        Arguments.of("result of 4", astronautBytes(frameBytes), 512, 512, sentinels(4),
            IllegalArgumentException.class, "result"),
        Arguments.of("empty result", astronautBytes(frameBytes), 512, 512, new int[0],
            IllegalArgumentException.class, "result"),
        Arguments.of("nv21 one byte short", astronautBytes(frameBytes - 1), 512, 512, sentinels(5),
            IllegalArgumentException.class, "nv21"),
        Arguments.of("luma plane only", astronautBytes(512 * 512), 512, 512, sentinels(5),
            IllegalArgumentException.class, "nv21"),
        Arguments.of("empty nv21", new byte[0], 512, 512, sentinels(5),
            IllegalArgumentException.class, "nv21"),
        // 65536 * (3 * 43690 / 2) = 2^32 - 2^16: negative in 32 bits, so only a 64-bit check
        // catches that 16 bytes are far too few.
        Arguments.of("size product past 32 bits", astronautBytes(16), 65536, 43690, sentinels(5),
            IllegalArgumentException.class, "nv21"),
        Arguments.of("odd width", astronautBytes(641 * 720), 641, 480, sentinels(5),
            RuntimeException.class, "Assertion failed"),
        Arguments.of("odd height", astronautBytes(640 * 721), 640, 481, sentinels(5),
            RuntimeException.class, "Assertion failed"),
        Arguments.of("negative height", astronautBytes(frameBytes), 640, -2, sentinels(5),
            RuntimeException.class, "Assertion failed"),
        Arguments.of("negative width and height", astronautBytes(64), -4, -4, sentinels(5),
            RuntimeException.class, "Assertion failed"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("badCalls")
  void badCallThrowsAndLeavesTheArraysAlone(
      String name,
      byte[] nv21,
      int width,
      int height,
      int[] result,
      Class<? extends Throwable> thrown,
      String fragment) {
    byte[] nv21Before = copy(nv21);
    int[] resultBefore = copy(result);

    Throwable e =
        assertThrows(thrown, () -> detector.detectFace(nv21, width, height, 0, false, result));

    assertEquals(thrown, e.getClass());
    assertTrue(e.getMessage() != null && e.getMessage().contains(fragment),
        "message should mention \"" + fragment + "\": " + e.getMessage());
    assertUnchanged(nv21Before, nv21);
    assertUnchanged(resultBefore, result);

    // Nothing stays pinned or half-changed: the next valid call gives the usual box.
    int[] again = sentinels(5);
    assertEquals(1, detector.detectFace(astronaut.nv21(), 512, 512, 0, false, again));
    assertArrayEquals(astronautBox, again);
  }

  static Stream<Arguments> tallerThanWide() {
    return Stream.of(
        Arguments.of("valid arrays", astronautBytes(480 * 960), sentinels(5)),
        Arguments.of("null arrays", null, null),
        Arguments.of("short arrays", new byte[4], new int[1]));
  }

  // The shape test comes first of all: no argument is looked at.
  @ParameterizedTest(name = "480x640 frame, {0}")
  @MethodSource("tallerThanWide")
  void tallerThanWideFrameAnswersZeroAndTouchesNothing(String name, byte[] nv21, int[] result) {
    for (int rotation : new int[] {0, 90, 180, 270}) {
      byte[] nv21Before = copy(nv21);
      int[] resultBefore = copy(result);
      assertEquals(0, detector.detectFace(nv21, 480, 640, rotation, false, result));
      assertUnchanged(nv21Before, nv21);
      assertUnchanged(resultBefore, result);
    }
  }
}
