package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.assertUnchanged;
import static com.vemra.face.jni.Fixtures.copy;
import static com.vemra.face.jni.Fixtures.greyFrame;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vemra.face.example.Nv21Frames;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The library as loaded, before any init. Runs in a JVM of its own: the network is process-wide,
 * and no test here may load a model.
 */
class NeverInitialisedTest {
  private final VemraFaceJni detector = new VemraFaceJni();

  // Argument checks come after the empty-network test, so even calls that would throw with a
  // model loaded answer 0 here.
  static Stream<Arguments> detectFaceCalls() {
    Nv21Frames.Frame f = greyFrame(640, 480, 128);
    return Stream.of(
        Arguments.of("valid frame", f.nv21(), 640, 480, sentinels(8)),
        Arguments.of("square frame", greyFrame(480, 480, 128).nv21(), 480, 480, sentinels(5)),
        Arguments.of("null arrays", null, 640, 480, null),
        Arguments.of("null nv21", null, 640, 480, sentinels(5)),
        Arguments.of("null result", f.nv21(), 640, 480, null),
        Arguments.of("short result", f.nv21(), 640, 480, sentinels(4)),
        Arguments.of("short nv21", new byte[16], 640, 480, sentinels(5)),
        Arguments.of("odd width", new byte[641 * 720], 641, 480, sentinels(5)),
        Arguments.of("taller than wide", f.nv21(), 480, 640, sentinels(5)));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("detectFaceCalls")
  void detectFaceAnswersZeroAndTouchesNothing(
      String name, byte[] nv21, int width, int height, int[] result) {
    for (int rotation : new int[] {0, 90}) {
      byte[] nv21Before = copy(nv21);
      int[] resultBefore = copy(result);
      assertEquals(0, detector.detectFace(nv21, width, height, rotation, true, result));
      assertUnchanged(nv21Before, nv21);
      assertUnchanged(resultBefore, result);
    }
  }

  @ParameterizedTest(name = "livenessDetect {0}")
  @MethodSource("detectFaceCalls")
  void livenessDetectAnswersZero(String name, byte[] frame, int width, int height, int[] result) {
    byte[] frameBefore = copy(frame);
    int[] resultBefore = copy(result);
    assertEquals(0, detector.livenessDetect(frame, width, height, 90, result));
    assertUnchanged(frameBefore, frame);
    assertUnchanged(resultBefore, result);
  }

  @ParameterizedTest(name = "setDetectFaceSize({0}, {1})")
  @MethodSource("com.vemra.face.jni.Fixtures#faceSizeLimits")
  void setDetectFaceSizeLeavesTheNetworkEmpty(int minSize, int maxSize) {
    detector.setDetectFaceSize(minSize, maxSize);
    Nv21Frames.Frame f = greyFrame(640, 480, 128);
    int[] result = sentinels(5);
    assertEquals(0, detector.detectFace(f.nv21(), 640, 480, 0, false, result));
    assertUnchanged(sentinels(5), result);
  }
}
