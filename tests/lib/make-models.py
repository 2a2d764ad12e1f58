#!/usr/bin/python3
"""Writes the tiny listening models the tests load (never committed), into the folder given.

Every model takes "audio" float [1, N] and "audio_len" int64 [1] and gives "log_probs" = the samples as rows
of V scores and "out_len" = N / V, so the floats a test sends are the scores the decoder sees.
Variants: tiny, negative (out_len below 0), long (out_len past the rows), no-out-len, slow (the same answer
after a long convolution over the sound).

The variant levels is the other kind, "letters as levels", for sound played through a real page: every 25 ms
frame (400 samples) gives one row whose winning class is picked by the frame's peak level: (k + 1) / 400 for
class k, silence for the blank. A frame that straddles a letter and silence still picks the letter, so the
sound need not line up with the frames.
"""
import os
import sys

import numpy as np
from onnx import TensorProto, helper, numpy_helper, save

V = 320  # divides 640,000, the most samples one call may send; classes 256..318 have no letter; 319 is blank


def model(name, nodes, outputs, initializers):
    graph = helper.make_graph(
        nodes, name,
        [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "N"]),
         helper.make_tensor_value_info("audio_len", TensorProto.INT64, [1])],
        outputs, initializers)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="mirevalt-tests")
    m.ir_version = 8
    return m


FRAME = 400
LEVEL_SCALE = 400.0


def build_levels():
    centers = np.arange(1, V + 1, dtype=np.float32)
    centers[V - 1] = 0  # the blank is silence
    init = [numpy_helper.from_array(np.array([1, -1, FRAME], dtype=np.int64), "frame_shape"),
            numpy_helper.from_array(np.array([FRAME], dtype=np.int64), "frame_len"),
            numpy_helper.from_array(np.array(LEVEL_SCALE, dtype=np.float32), "scale"),
            numpy_helper.from_array(centers, "centers")]
    nodes = [helper.make_node("Reshape", ["audio", "frame_shape"], ["frames"]),
             helper.make_node("ReduceMax", ["frames"], ["peak"], axes=[2], keepdims=1),
             helper.make_node("Mul", ["peak", "scale"], ["level"]),
             helper.make_node("Sub", ["level", "centers"], ["apart"]),
             helper.make_node("Mul", ["apart", "apart"], ["square"]),
             helper.make_node("Neg", ["square"], ["log_probs"]),
             helper.make_node("Div", ["audio_len", "frame_len"], ["out_len"])]
    outputs = [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, [1, "T", V]),
               helper.make_tensor_value_info("out_len", TensorProto.INT64, [1])]
    return model("levels", nodes, outputs, init)


def build(variant):
    if variant == "levels":
        return build_levels()
    init = [numpy_helper.from_array(np.array([1, -1, V], dtype=np.int64), "shape"),
            numpy_helper.from_array(np.array([V], dtype=np.int64), "classes")]
    nodes = []
    scores_in = "audio"
    if variant == "slow":
        init += [numpy_helper.from_array(np.array([1, 1, -1], dtype=np.int64), "conv_shape"),
                 numpy_helper.from_array(np.full((1, 1, 2048), 1e-9, dtype=np.float32), "kernel"),
                 numpy_helper.from_array(np.array(0, dtype=np.float32), "zero")]
        nodes += [helper.make_node("Reshape", ["audio", "conv_shape"], ["signal"]),
                  helper.make_node("Conv", ["signal", "kernel"], ["smeared"], pads=[1024, 1024]),
                  helper.make_node("ReduceSum", ["smeared"], ["total"], keepdims=0),
                  helper.make_node("Mul", ["total", "zero"], ["nothing"]),
                  helper.make_node("Add", ["audio", "nothing"], ["audio_again"])]
        scores_in = "audio_again"
    nodes.append(helper.make_node("Reshape", [scores_in, "shape"], ["log_probs"]))
    outputs = [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, [1, "T", V])]
    if variant != "no-out-len":
        length = "out_len"
        if variant == "negative":
            init.append(numpy_helper.from_array(np.array([1_000_000], dtype=np.int64), "big"))
            nodes += [helper.make_node("Div", ["audio_len", "classes"], ["frames"]),
                      helper.make_node("Sub", ["frames", "big"], [length])]
        elif variant == "long":
            init.append(numpy_helper.from_array(np.array([7], dtype=np.int64), "extra"))
            nodes += [helper.make_node("Div", ["audio_len", "classes"], ["frames"]),
                      helper.make_node("Add", ["frames", "extra"], [length])]
        else:
            nodes.append(helper.make_node("Div", ["audio_len", "classes"], [length]))
        outputs.append(helper.make_tensor_value_info("out_len", TensorProto.INT64, [1]))
    return model(variant, nodes, outputs, init)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for variant in ["tiny", "negative", "long", "no-out-len", "slow", "levels"]:
        save(build(variant), os.path.join(out, variant + ".onnx"))


if __name__ == "__main__":
    main()
