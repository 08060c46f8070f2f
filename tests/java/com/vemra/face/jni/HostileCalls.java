package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.assertUnchanged;
import static com.vemra.face.jni.Fixtures.copy;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.stream.Stream;

/**
 * detectFace calls that a careless or hostile host can make, each with what it must give once the
 * face model is loaded. Before any init every one of them answers 0 and touches nothing.
 */
final class HostileCalls {
  /** What a call gives: an answer, or an exception of a class whose message holds a fragment. */
  record Outcome(int answer, Class<? extends Throwable> thrown, String fragment) {
    /** Answers 0 before any JNI call: neither array is read or written. */
    static final Outcome UNTOUCHED = new Outcome(0, null, null);
    /** Answers 1 with the astronaut's box and dark flag in elements 0-4. */
    static final Outcome FACE = new Outcome(1, null, null);

    static Outcome raises(Class<? extends Throwable> thrown, String fragment) {
      return new Outcome(0, thrown, fragment);
    }
  }

  record Call(
      String name,
      byte[] nv21,
      int width,
      int height,
      int rotation,
      boolean mirror,
      int[] result,
      Outcome afterInit) {
    @Override
    public String toString() {
      return name;
    }
  }

  private HostileCalls() {}

  static final int FACE_SIZE = 512;
  static final int FACE_FRAME_BYTES = FACE_SIZE * (3 * FACE_SIZE / 2);

  /** The table. {@code face} is the astronaut's 512x512 frame, exactly as long as it needs. */
  static Stream<Call> calls(byte[] face) {
    Outcome npeFrame = Outcome.raises(NullPointerException.class, "nv21 is null");
    Outcome npeResult = Outcome.raises(NullPointerException.class, "result is null");
    Outcome shortFrame = Outcome.raises(IllegalArgumentException.class, "nv21 holds");
    Outcome shortResult = Outcome.raises(IllegalArgumentException.class, "result holds");
    Outcome rejected = Outcome.raises(RuntimeException.class, "Assertion failed");
    int s = FACE_SIZE;
    return Stream.of(
        call("null nv21", null, s, s, 0, sentinels(5), npeFrame),
        call("null result", face, s, s, 0, null, npeResult),
        call("null nv21 and result", null, s, s, 0, null, npeFrame),
        call("null nv21, result of 4", null, s, s, 0, sentinels(4), npeFrame),
        call("nv21 one byte short", Arrays.copyOf(face, FACE_FRAME_BYTES - 1), s, s, 0,
            sentinels(5), shortFrame),
        call("640x480 nv21 one byte short", new byte[640 * 720 - 1], 640, 480, 0, sentinels(5),
            shortFrame),
        call("empty nv21", new byte[0], s, s, 0, sentinels(5), shortFrame),
        call("result of 4", face, s, s, 0, sentinels(4), shortResult),
        call("empty result", face, s, s, 0, new int[0], shortResult),
        call("short nv21 and result of 4", new byte[16], s, s, 0, sentinels(4), shortResult),
        call("odd width", new byte[641 * 720], 641, 480, 0, sentinels(5), rejected),
        call("odd height", new byte[640 * 721], 640, 481, 0, sentinels(5), rejected),
        call("odd width and height", new byte[641 * 721], 641, 481, 0, sentinels(5), rejected),
        call("width and height 1", new byte[1], 1, 1, 0, sentinels(5), rejected),
        // An empty frame view: the NV21 conversion refuses it.
        call("width and height 0", new byte[0], 0, 0, 0, sentinels(5), rejected),
        call("height 0", new byte[0], 640, 0, 0, sentinels(5), rejected),
        // Taller than wide: refused before anything is read.
        call("width 0", new byte[0], 0, 480, 0, sentinels(5), Outcome.UNTOUCHED),
        call("negative width", face, -640, 480, 0, sentinels(5), Outcome.UNTOUCHED),
        call("negative width, null arrays", null, -2, 2, 0, null, Outcome.UNTOUCHED),
        call("negative height", face, 640, -480, 0, sentinels(5), rejected),
        call("negative width and height", new byte[64], -4, -4, 0, sentinels(5), rejected),
        // (-1) * ((3 * -1) / 2) = 1 byte needed: only the frame view refuses it.
        call("width and height -1", new byte[1], -1, -1, 0, sentinels(5), rejected),
        // The frame sizes are only compared in 64 bits; in 32 they wrap to small numbers.
        call("65536x65536", new byte[16], 65536, 65536, 0, sentinels(5), shortFrame),
        call("65536x43690", new byte[16], 65536, 43690, 0, sentinels(5), shortFrame),
        call("(2^31-2)x2", new byte[16], Integer.MAX_VALUE - 1, 2, 0, sentinels(5), shortFrame),
        call("(2^31-1)x(2^31-1)", new byte[16], Integer.MAX_VALUE, Integer.MAX_VALUE, 0,
            sentinels(5), shortFrame),
        call("(-2^31)x(-2^31)", new byte[16], Integer.MIN_VALUE, Integer.MIN_VALUE, 0,
            sentinels(5), shortFrame),
        call("(2^31-2)x2 with a face frame", face, Integer.MAX_VALUE - 1, 2, 0, sentinels(5),
            shortFrame),
        // Rotations other than 90, 180 and 270 leave the frame as it is.
        call("rotation 45", face, s, s, 45, sentinels(8), Outcome.FACE),
        call("rotation -90", face, s, s, -90, sentinels(8), Outcome.FACE),
        call("rotation 360", face, s, s, 360, sentinels(8), Outcome.FACE),
        call("rotation 450", face, s, s, 450, sentinels(8), Outcome.FACE),
        call("rotation MIN_VALUE", face, s, s, Integer.MIN_VALUE, sentinels(8), Outcome.FACE),
        call("rotation MAX_VALUE", face, s, s, Integer.MAX_VALUE, sentinels(8), Outcome.FACE),
        call("rotation MAX_VALUE, result of 4", face, s, s, Integer.MAX_VALUE, sentinels(4),
            shortResult),
        call("exact frame, result of 5", face, s, s, 0, sentinels(5), Outcome.FACE),
        call("exact frame, result of 9", face, s, s, 0, sentinels(9), Outcome.FACE));
  }

  private static Call call(
      String name, byte[] nv21, int width, int height, int rotation, int[] result,
      Outcome afterInit) {
    return new Call(name, nv21, width, height, rotation, false, result, afterInit);
  }

  /**
   * Makes the call and checks the outcome: the answer, or the exception's class and message;
   * the frame bytes unchanged; the result unchanged, except that an answer of 1 writes exactly
   * elements 0-4 with {@code faceResult}.
   */
  static void check(VemraFaceJni detector, Call c, Outcome expected, int[] faceResult) {
    byte[] nv21Before = copy(c.nv21());
    int[] resultBefore = copy(c.result());

    if (expected.thrown() != null) {
      Throwable e = assertThrows(expected.thrown(), () -> detect(detector, c));
      assertEquals(expected.thrown(), e.getClass(), "exception class");
      assertTrue(e.getMessage() != null && e.getMessage().contains(expected.fragment()),
          "message should mention \"" + expected.fragment() + "\": " + e.getMessage());
    } else {
      assertEquals(expected.answer(), detect(detector, c), "answer");
    }

    assertUnchanged(nv21Before, c.nv21());
    if (expected.answer() == 1) {
      int[] wanted = resultBefore.clone();
      System.arraycopy(faceResult, 0, wanted, 0, 5);
      assertArrayEquals(wanted, c.result(), "only elements 0-4 take the face box and dark flag");
    } else {
      assertUnchanged(resultBefore, c.result());
    }
  }

  private static int detect(VemraFaceJni detector, Call c) {
    return detector.detectFace(
        c.nv21(), c.width(), c.height(), c.rotation(), c.mirror(), c.result());
  }
}
