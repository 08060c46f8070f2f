package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** The hostile calls with the face model loaded. */
class HostileInputTest {
  private static final VemraFaceJni detector = new VemraFaceJni();
  private static byte[] face;
  private static int[] faceResult;

  @BeforeAll
  static void loadFaceModel() {
    Fixtures.loadFaceModel(detector);
    face = Fixtures.frame("astronaut.png", 0, false).nv21();
    assertEquals(HostileCalls.FACE_FRAME_BYTES, face.length);
    faceResult = sentinels(5);
    assertEquals(1, detector.detectFace(face, 512, 512, 0, false, faceResult));
  }

  static Stream<HostileCalls.Call> calls() {
    return HostileCalls.calls(face);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("calls")
  void answersOrThrowsAndLeavesTheArraysAlone(HostileCalls.Call call) {
    HostileCalls.check(detector, call, call.afterInit(), faceResult);

    // Nothing stays pinned or half-changed, and the model is still the one loaded.
    int[] again = sentinels(5);
    assertEquals(1, detector.detectFace(face, 512, 512, 0, false, again));
    assertArrayEquals(faceResult, again);
  }
}
