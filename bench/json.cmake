# json benchmark
