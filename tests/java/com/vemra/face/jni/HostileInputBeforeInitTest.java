package com.vemra.face.jni;

import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The hostile calls before any init: the network is empty, so each answers 0 without touching
 * an array. Runs in a JVM of its own, and loads no model.
 */
class HostileInputBeforeInitTest {
  private static final VemraFaceJni detector = new VemraFaceJni();

  static Stream<HostileCalls.Call> calls() {
    return HostileCalls.calls(Fixtures.frame("astronaut.png", 0, false).nv21());
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("calls")
  void answersZeroAndLeavesTheArraysAlone(HostileCalls.Call call) {
    HostileCalls.check(detector, call, HostileCalls.Outcome.UNTOUCHED, null);
  }
}
