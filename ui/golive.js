// The go-live script: its feature is not built yet.
