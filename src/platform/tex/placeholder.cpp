// tex layer
