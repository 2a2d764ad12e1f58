// The listening script: its feature is not built yet.
