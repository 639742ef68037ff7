# daemon benchmark
