package com.vemra.face.jni;

import static com.vemra.face.jni.Fixtures.DESCRIPTION;
import static com.vemra.face.jni.Fixtures.WEIGHTS;
import static com.vemra.face.jni.Fixtures.fixtureFile;
import static com.vemra.face.jni.Fixtures.modelFile;
import static com.vemra.face.jni.Fixtures.sentinels;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Test;

/**
 * A host that breaks the one-thread rule: one thread keeps replacing the model while others run
 * detectFace on the same frame. Every answer must be one that the calls in some serial order
 * would give.
 */
class RacingThreadsTest {
  private static final int DETECTING_THREADS = 4;
  private static final int LOADS = 40;
  private static final long TIME_LIMIT_NANOS = 3_000_000_000L;

  private final VemraFaceJni detector = new VemraFaceJni();

  /** An init call and what it gives on its own: an answer, or the fragment of a raise. */
  private record Load(String name, String weights, String description, int answer,
                      String raises) {}

  @Test
  void initRacingDetectFaceGivesOnlyAnswersOfSomeSerialOrder() throws InterruptedException {
    Fixtures.loadFaceModel(detector);
    byte[] nv21 = Fixtures.frame("astronaut.png", 0, false).nv21();
    byte[] nv21Before = nv21.clone();
    int[] faceResult = sentinels(8);
    assertEquals(1, detector.detectFace(nv21, 512, 512, 0, false, faceResult));

    String weights = modelFile(WEIGHTS);
    String description = modelFile(DESCRIPTION);
    String missing = Path.of(description).resolveSibling("no-such-file.prototxt").toString();
    // The face model between each of the others, so that every state comes and goes.
    List<Load> cycle = List.of(
        new Load("face model", weights, description, 0, null),
        new Load("only an input", weights, fixtureFile("only_input.prototxt"), -1, null),
        new Load("face model", weights, description, 0, null),
        new Load("no weights", "", description, 0, null),
        new Load("face model", weights, description, 0, null),
        new Load("missing description", weights, missing, 0, "no-such-file.prototxt"));

    AtomicBoolean loading = new AtomicBoolean(true);
    AtomicReference<String> fault = new AtomicReference<>();
    ConcurrentHashMap<String, AtomicInteger> seen = new ConcurrentHashMap<>();
    CountDownLatch start = new CountDownLatch(1);
    long deadline = System.nanoTime() + TIME_LIMIT_NANOS;

    Thread loader = new Thread(() -> {
      try {
        start.await();
        for (int i = 0; i < LOADS && System.nanoTime() < deadline && fault.get() == null; i++) {
          Load load = cycle.get(i % cycle.size());
          String got = initOutcome(load);
          boolean expected = load.raises() != null
              ? got.startsWith("raises ") && got.contains(load.raises())
              : got.equals("answers " + load.answer());
          if (!expected) {
            fault.compareAndSet(null, "init with " + load.name() + " " + got);
          }
          seen.computeIfAbsent("init " + load.name(), k -> new AtomicInteger()).incrementAndGet();
        }
      } catch (InterruptedException e) {
        fault.compareAndSet(null, "loader interrupted");
      } finally {
        loading.set(false);
      }
    }, "loader");

    List<Thread> detectors = new ArrayList<>();
    for (int t = 0; t < DETECTING_THREADS; t++) {
      detectors.add(new Thread(() -> {
        try {
          start.await();
          while (loading.get() && fault.get() == null) {
            String outcome = detectOutcome(nv21, faceResult);
            if (outcome.startsWith("fault")) {
              fault.compareAndSet(null, outcome);
            }
            seen.computeIfAbsent(outcome, k -> new AtomicInteger()).incrementAndGet();
          }
        } catch (InterruptedException e) {
          fault.compareAndSet(null, "detector interrupted");
        } catch (Throwable e) {
          fault.compareAndSet(null, "detectFace raised " + e);
        }
      }, "detector-" + t));
    }

    loader.start();
    detectors.forEach(Thread::start);
    start.countDown();
    loader.join(2 * TIME_LIMIT_NANOS / 1_000_000);
    for (Thread d : detectors) {
      d.join(TIME_LIMIT_NANOS / 1_000_000);
    }
    System.out.println("outcomes: " + seen);

    assertFalse(loader.isAlive(), "the loader is stuck");
    detectors.forEach(d -> assertFalse(d.isAlive(), d.getName() + " is stuck"));
    assertNull(fault.get());
    assertArrayEquals(nv21Before, nv21, "the shared nv21 bytes changed");
    assertTrue(seen.keySet().stream().anyMatch(k -> k.startsWith("answers")),
        "no detectFace call was made: " + seen);

    // Afterwards the library works as ever.
    Fixtures.loadFaceModel(detector);
    int[] again = sentinels(8);
    assertEquals(1, detector.detectFace(nv21, 512, 512, 0, false, again));
    assertArrayEquals(faceResult, again);
  }

  private String initOutcome(Load load) {
    try {
      return "answers " + detector.init(load.weights(), load.description());
    } catch (RuntimeException e) {
      return "raises " + e.getMessage();
    }
  }

  /**
   * One detectFace call, named by its outcome; "fault ..." for an outcome no serial order gives.
   * The loaded network is the face model (1 and the box), an empty one (0, nothing written) or
   * the weightless face model (a RuntimeException from OpenCV, nothing written).
   */
  private String detectOutcome(byte[] nv21, int[] faceResult) {
    int[] result = sentinels(8);
    int answer;
    try {
      answer = detector.detectFace(nv21, 512, 512, 0, false, result);
    } catch (RuntimeException e) {
      if (e.getClass() == RuntimeException.class && e.getMessage().contains("blobs")
          && Arrays.equals(sentinels(8), result)) {
        return "raises without weights";
      }
      return "fault: " + e + " with result " + Arrays.toString(result);
    }
    if (answer == 1 && Arrays.equals(faceResult, result)) {
      return "answers 1 with the box";
    }
    if (answer == 0 && Arrays.equals(sentinels(8), result)) {
      return "answers 0 untouched";
    }
    return "fault: answer " + answer + " with result " + Arrays.toString(result);
  }
}
